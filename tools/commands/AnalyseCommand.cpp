/*
 * Runs Auto analysis on one WAV file and prints the settings it suggests. The arguments are read
 * first, then the file, and the result goes out either as one JSON object or as a line per setting
 * followed by a message. A failed analysis gives a failing exit code in both forms, but in JSON
 * the error travels inside the object on stdout.
 */
#include "tools/commands/Commands.h"
#include "tools/hosting/AutoAnalysis.h"

#include "dsp/TableParametres.h"
#include "reseau/Messages.h"

#include <iostream>

namespace
{
// "Threshold  −15,1 dB": a suggested setting as the plug-in's window shows it.
std::string displayed(const juce::String& id, float value)
{
    // "Threshold" has 9 letters, so two spaces follow it; a name of 11 letters or more is not cut
    // and gets no gap.
    constexpr int nameWidth = 11;
    const auto index = parametres::indice(id.toStdString());
    // An index equal to the table's size means the id is not in the table: the id and the bare
    // number are shown instead.
    if (index == parametres::table.size())
        return (id.paddedRight(' ', nameWidth) + juce::String(value)).toStdString();
    const auto& parameter = parametres::table[index];
    return juce::String(parameter.nom).paddedRight(' ', nameWidth).toStdString() + parametres::texteAffiche(parameter, value);
}

int runAnalyse(CommandLine& arguments, const juce::String&)
{
    juce::String error;
    const bool json = arguments.takeFlag("--json");
    const auto track = arguments.takeValue("--track", error).value_or(juce::String());
    const auto files = arguments.positional(error);
    if (error.isNotEmpty())
        return fail(error, exitUsage);
    if (files.size() != 1)
        return fail("analyse needs IN.wav", exitUsage);

    const auto audio = readWav(juce::File::getCurrentWorkingDirectory().getChildFile(files[0]), error);
    if (! audio)
        return fail(error);

    const auto result = analyseLikeThePlugin(*audio, track);
    if (json)
    {
        juce::Array<juce::var> values;
        for (const auto& [id, value] : result.valeurs)
            values.add(juce::Array<juce::var> { id, juce::String(value).getDoubleValue() }); // -15.1, not -15.100000381
        std::cout << orvelle::reseau::texteJson(orvelle::reseau::objet(
                         { { "valeurs", values }, { "message", result.message }, { "erreur", result.erreur } }))
                  << std::endl;
    }
    else if (result.erreur.isNotEmpty())
        return fail(result.erreur);
    else
    {
        for (const auto& [id, value] : result.valeurs)
            std::cout << displayed(id, value) << "\n";
        std::cout << result.message << std::endl;
    }
    // An analysis error gets this far in JSON mode alone; the text branch has already returned
    // through fail.
    return result.erreur.isEmpty() ? exitOk : exitFailure;
}
} // namespace

const Command analyseCommand {
    "analyse",
    "IN.wav [--track NAME] [--json]",
    "the Auto setting's analysis of a file, as the plug-in makes it;\n"
    "the settings as its window shows them (--json: raw values)",
    {},
    PluginUse::none,
    runAnalyse
};
