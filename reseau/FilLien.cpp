#include "reseau/FilLien.h"

#include <algorithm>
#include <climits>

namespace orvelle::reseau
{
namespace
{
constexpr int arretFilMs = 3000;
// Without a doorbell (no pipe could be made), new work is noticed this soon.
constexpr auto sansSonnette = std::chrono::milliseconds(20);
constexpr int apresErreurMs = 20; // a failing wait must not spin

int millisecondesJusqua(Horloge::time_point echeance, Horloge::time_point maintenant)
{
    if (echeance == Horloge::time_point::max())
        return -1;
    // Rounded up: woken a little early, the thread would find nothing due and spin.
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - maintenant).count();
    return static_cast<int>(std::clamp<decltype(reste)>(reste, 0, INT_MAX));
}
} // namespace

FilLien::FilLien() : Thread(nom) {}

FilLien::~FilLien()
{
    signalThreadShouldExit();
    reveiller();
    stopThread(arretFilMs);
}

// The last holder's release ends the thread; one asked for meanwhile is a
// new thread, never the one that is ending.
std::shared_ptr<FilLien> FilLien::partage(juce::Thread::Priority priorite)
{
    static std::mutex verrouPartage;
    static std::weak_ptr<FilLien> actuel;
    const std::lock_guard<std::mutex> garde(verrouPartage);
    if (auto fil = actuel.lock())
        return fil;
    std::shared_ptr<FilLien> fil(new FilLien());
    fil->startThread(priorite);
    actuel = fil;
    return fil;
}

void FilLien::ajouter(Client& client)
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        inscrits.push_back({ &client, ++compteur });
    }
    reveiller();
}

void FilLien::retirer(Client& client)
{
    jassert(getCurrentThreadId() != getThreadId());
    const std::lock_guard<std::mutex> garde(verrou);
    inscrits.erase(std::remove_if(inscrits.begin(), inscrits.end(), [&](const Inscrit& i) { return i.client == &client; }),
                   inscrits.end());
}

void FilLien::reveiller() { sonnette.sonner(); }

Horloge::time_point FilLien::prochainTic(Horloge::time_point maintenant, std::chrono::milliseconds periode)
{
    const auto pas = std::chrono::duration_cast<Horloge::duration>(periode);
    return Horloge::time_point((maintenant.time_since_epoch() / pas + 1) * pas);
}

void FilLien::run()
{
    std::vector<prise::Guet> guets;
    std::vector<Inscrit> servis;
    while (! threadShouldExit())
    {
        const int delaiMs = preparerAttente(guets, servis);
        if (! prise::guetter(guets.data(), static_cast<int>(guets.size()), delaiMs))
            wait(apresErreurMs);
        if (sonnette.valide())
            sonnette.vider();
        servirPrets(guets, servis);
    }
}

// The doorbell first, then one entry per client, in the order of the list.
int FilLien::preparerAttente(std::vector<prise::Guet>& guets, std::vector<Inscrit>& servis)
{
    guets.clear();
    servis.clear();
    prise::Guet reveil;
    reveil.handle = sonnette.handle();
    reveil.lire = true;
    guets.push_back(reveil);

    const auto maintenant = Horloge::now();
    auto echeance = sonnette.valide() ? Horloge::time_point::max() : maintenant + sansSonnette;
    const std::lock_guard<std::mutex> garde(verrou);
    for (const auto& inscrit : inscrits)
    {
        const auto attente = inscrit.client->attente(maintenant);
        prise::Guet guet;
        guet.handle = attente.handle;
        guet.lire = attente.lire;
        guet.ecrire = attente.ecrire;
        guets.push_back(guet);
        servis.push_back(inscrit);
        echeance = std::min(echeance, attente.echeance);
    }
    return millisecondesJusqua(echeance, maintenant);
}

// A client that left during the wait is skipped; one that came is served
// on the next pass. Both lists keep the order of joining, so one walk matches them.
void FilLien::servirPrets(const std::vector<prise::Guet>& guets, const std::vector<Inscrit>& servis)
{
    const auto maintenant = Horloge::now();
    const std::lock_guard<std::mutex> garde(verrou);
    auto present = inscrits.begin();
    for (size_t k = 0; k < servis.size(); ++k)
    {
        while (present != inscrits.end() && present->numero < servis[k].numero)
            ++present;
        if (present == inscrits.end())
            return;
        if (present->numero == servis[k].numero)
            present->client->servir(guets[k + 1].lisible, guets[k + 1].inscriptible, maintenant);
    }
}
} // namespace orvelle::reseau
