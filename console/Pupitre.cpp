/*
 * ecouterSansCesse tries the port at once and leaves further attempts to the timer, which stops on
 * the first success; regler looks a member up by its number in the leader's table and sends it one
 * message.
 */
#include "console/Pupitre.h"

#include "reseau/Messages.h"

namespace orvelle::console
{
namespace
{
constexpr const char* boucleLocale = "127.0.0.1";
} // namespace

Pupitre::Pupitre(int p) : port(p)
{
    chef.surChangement = [this] { ++changements; };
}

Pupitre::~Pupitre() { stopTimer(); }

bool Pupitre::ecouter()
{
    if (! aLEcoute)
        aLEcoute = chef.beginWaitingForSocket(port, boucleLocale);
    return aLEcoute;
}

void Pupitre::ecouterSansCesse()
{
    if (! ecouter())
        startTimer(relanceMs);
}

void Pupitre::timerCallback()
{
    if (ecouter())
    {
        stopTimer();
        // No member has moved, but a view that polls generation() must still see the new state.
        ++changements;
    }
}

void Pupitre::regler(int numero, const juce::String& parametre, double brut)
{
    for (const auto& [client, info] : chef.lireMembres())
    {
        if (info.numero != numero)
            continue;
        client->sendMessage(reseau::versBloc(reseau::objet({ { "type", "regler" }, { "parametre", parametre }, { "brut", brut } })));
        if (surEnvoi)
            surEnvoi(numero, parametre, brut);
        return;
    }
}
} // namespace orvelle::console
