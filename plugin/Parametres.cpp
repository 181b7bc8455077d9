/*
 * Turns the shared parameter table into the JUCE layout the processor's tree is built from, and
 * holds the texts shown for those parameters. createParameterLayout walks the table once, and each
 * row becomes either a choice or a continuous parameter. The help texts sit in a separate list
 * matched by ID, so renaming an ID in the table alone leaves that parameter without help.
 */
#include "plugin/Parametres.h"

#include "autoreglage/Texte.h"
#include "dsp/TableParametres.h"

juce::String texteDbSigne(float value, int)
{
    // Values that would print as zero get no plus sign: 2.5 reads "+2.5", 0.02 reads "0.0", and -3
    // reads "-3.0" with its own minus.
    constexpr float seuilSigne = 0.04f;
    const juce::String texte(value, 1);
    return value > seuilSigne ? "+" + texte : texte;
}

namespace
{
// JUCE's Audio Unit wrapper orders parameters by this hint, so one added in a later release needs
// a higher number to leave the existing order alone.
constexpr int versionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> creerChoix(const parametres::Parametre& p)
{
    // Labels are added in index order, so the parameter's index i stands for option(i). The row's
    // default is an index too, hence the cast to int below.
    juce::StringArray etiquettes;
    for (int i = 0; i < p.nombreChoix; ++i)
        etiquettes.add(p.option(i).etiquette);
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { p.id, versionHint }, p.nom, etiquettes,
                                                        static_cast<int>(p.defaut));
}

// The decibel parameters share one attributes value; the others carry their
// label and JUCE's own text.
std::unique_ptr<juce::RangedAudioParameter> creerContinu(const parametres::Parametre& p,
                                                         const juce::AudioParameterFloatAttributes& attributsDb)
{
    const auto attributs = p.ecriture == parametres::Ecriture::decibels
                               ? attributsDb
                               : juce::AudioParameterFloatAttributes {}.withLabel(p.unite);
    // The skew of 1 makes the mapping linear: a normalised 0.5 is the midpoint of debut and fin,
    // before snapping to pas.
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { p.id, versionHint }, p.nom,
                                                       juce::NormalisableRange<float> { p.debut, p.fin, p.pas, 1.0f },
                                                       p.defaut, attributs);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto attributsDb = juce::AudioParameterFloatAttributes {}.withLabel("dB").withStringFromValueFunction(texteDbSigne);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : parametres::table)
        layout.add(p.estChoix() ? creerChoix(p) : creerContinu(p, attributsDb));
    return layout;
}

namespace
{
struct Infobulle
{
    const char* id;
    const char* texte; // UTF-8
};

// Some literals are cut right after an escape because a hex escape takes in every hex digit that
// follows: without the cut, the "c" of "cras" would become part of \xa9.
constexpr Infobulle infobulles[] {
    { "threshold",
      "Threshold : le seuil. Plus il est bas, plus Quillora travaille (regarde l'aiguille : 1 \xc3\xa0 3 dB sur un master, "
      "c'est la \xc2\xab colle \xc2\xbb)." },
    { "ratio",
      "Ratio : la force. 2:1 doux (master), 4:1 le classique du bus, 10:1 presque un limiteur (batterie \xc3\xa9" "cras\xc3\xa9" "e)." },
    { "attack",
      "Attack : le temps avant que la compression morde. 10 ou 30 ms laissent passer les attaques du kick et de la caisse "
      "claire (du punch) ; 0,1 ms les tient." },
    { "release",
      "Release : le temps de retour. AUTO s'adapte au morceau : rapide apr\xc3\xa8s un coup isol\xc3\xa9, lent quand la "
      "compression dure. Le choix le plus s\xc3\xbbr." },
    { "makeUp",
      "Make-Up : remonte le volume perdu par la compression (pour comparer \xc3\xa0 volume \xc3\xa9gal)." },
    { "mix",
      "Mix : compression parall\xc3\xa8le. DRY = le son sans Quillora, WET = tout compress\xc3\xa9 ; entre les deux, la "
      "force du compress\xc3\xa9 et le naturel du son d'origine." },
    { "scHpf",
      "SC HPF : Quillora n'\xc3\xa9" "coute plus le grave sous cette fr\xc3\xa9quence pour d\xc3\xa9" "cider (le kick ne fait "
      "plus pomper le mix). Le son, lui, n'est pas filtr\xc3\xa9." },
};
} // namespace

juce::String infobulle(const juce::String& id)
{
    // The list is short enough for a linear search. The bytes beyond ASCII need a UTF-8
    // conversion, as juce::String's plain const char* constructor expects ASCII.
    for (const auto& i : infobulles)
        if (id == i.id)
            return orvelle::autoreglage::utf8(i.texte);
    return {};
}
