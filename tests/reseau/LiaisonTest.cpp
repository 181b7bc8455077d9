// The link's own frame reading and sending, and its compatibility with JUCE's
// interprocess connections on the same wire.
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Prise.h"
#include "reseau/Trames.h"
#include "tests/support/Attente.h"
#include "tests/support/LeaderBrut.h"
#include "tests/support/Sonde.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace orvelle::reseau;

namespace
{
// The payload leaves out the terminating zero, so a frame's length counts only the visible
// characters.
juce::MemoryBlock texte(const char* t) { return { t, std::strlen(t) }; }

juce::MemoryBlock concatener(std::initializer_list<juce::MemoryBlock> blocs)
{
    juce::MemoryBlock tout;
    for (const auto& b : blocs)
        tout.append(b.getData(), b.getSize());
    return tout;
}

// Collects delivered payloads as text. The callback holds this object's address, so a Recu must
// stay where it was built and not be copied.
struct Recu
{
    juce::StringArray charges;
    std::function<void(juce::MemoryBlock&&)> recevoir = [this](juce::MemoryBlock&& b) { charges.add(b.toString()); };
};
} // namespace

TEST(Trames, AFrameIsMagicThenLittleEndianLengthThenPayload)
{
    const auto bloc = trame(texte("{}"));
    // The length field holds 2, the size of "{}", lowest byte first. With four bytes of magic and
    // four of length the whole frame is 10 bytes.
    const unsigned char attendu[] = { 0x45, 0x56, 0x52, 0x4F, 2, 0, 0, 0, '{', '}' };
    ASSERT_EQ(bloc.getSize(), sizeof(attendu));
    EXPECT_EQ(std::memcmp(bloc.getData(), attendu, sizeof(attendu)), 0);
}

TEST(Trames, PayloadsArriveWholeHoweverTheStreamIsCut)
{
    // The stream is 70038 bytes: 10 for "un", 8 for the empty frame, 12 for "deux" and 70008 for
    // the large one.
    const auto flux = concatener({ trame(texte("un")), trame({}), trame(texte("deux")), trame(juce::MemoryBlock(70000, true)) });
    // The sizes aim at the edges of the 8-byte header: 1 and 3 split it, 8 matches it exactly, 9
    // takes one byte more, and the full size puts every frame in a single call.
    for (size_t morceau : { size_t { 1 }, size_t { 3 }, size_t { 8 }, size_t { 9 }, size_t { 4096 }, flux.getSize() })
    {
        // A new reader for each size, because a reader keeps the unfinished part of a frame
        // between calls.
        LecteurTrames lecteur;
        Recu recu;
        // The last piece is shortened to what remains: with pieces of 4096, seventeen full ones
        // leave 406 bytes.
        for (size_t debut = 0; debut < flux.getSize(); debut += morceau)
            ASSERT_TRUE(lecteur.ajouter(static_cast<const char*>(flux.getData()) + debut, std::min(morceau, flux.getSize() - debut), recu.recevoir));
        ASSERT_EQ(recu.charges.size(), 3) << "pieces of " << morceau; // the empty payload is not delivered, as JUCE does
        EXPECT_EQ(recu.charges[0], "un");
        EXPECT_EQ(recu.charges[1], "deux");
    }
}

struct EnteteCase
{
    const char* name;
    juce::uint32 magie, longueur;
    bool accepte;
};

class EnteteDeTrame : public testing::TestWithParam<EnteteCase>
{
};

// A header with another magic number or a length above 1 MiB breaks the
// stream at once: nothing is allocated for it and nothing more is read.
TEST_P(EnteteDeTrame, OnlyTheLinkMagicAndAtMostOneMebibyteAreAccepted)
{
    LecteurTrames lecteur;
    Recu recu;
    // A whole frame follows the header under test. When the header is accepted with its 1 MiB
    // length, those 13 bytes are only the start of its payload, so nothing is delivered in that
    // case either.
    const auto flux = concatener({ enteteBrut(GetParam().magie, GetParam().longueur), trame(texte("apres")) });
    EXPECT_EQ(lecteur.ajouter(static_cast<const char*>(flux.getData()), flux.getSize(), recu.recevoir), GetParam().accepte);
    EXPECT_TRUE(recu.charges.isEmpty());
    if (! GetParam().accepte)
    {
        EXPECT_FALSE(lecteur.ajouter("x", 1, recu.recevoir)) << "a broken stream stays broken";
    }
}

// The last length would be -1 if it were read as a signed number and would slip under an upper
// limit, so the comparison must be unsigned.
INSTANTIATE_TEST_SUITE_P(Cases, EnteteDeTrame,
                         testing::Values(EnteteCase { "LinkMagicAndTheLargestLength", magieOrvelle, tailleTrameMax, true },
                                         EnteteCase { "OtherMagic", 0x4F525646, 4, false },
                                         EnteteCase { "MagicInTheWrongByteOrder", 0x4556524F, 4, false },
                                         EnteteCase { "OneByteAboveTheLargestLength", magieOrvelle, tailleTrameMax + 1, false },
                                         EnteteCase { "TwoGigabytes", magieOrvelle, 0x7fffffff, false },
                                         EnteteCase { "FourGigabytes", magieOrvelle, 0xffffffff, false }),
                         [](const testing::TestParamInfo<EnteteCase>& tested) { return tested.param.name; });

// Writing to a peer that has reset the connection must fail, never raise
// SIGPIPE (which would end this test process as it would end a host).
TEST(Prise, WritingToAPeerThatResetTheConnectionFailsWithoutASignal)
{
    LeaderBrut pair(portReseau());
    juce::StreamingSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", portReseau(), 1000));
    auto autre = pair.accepter(2000);
    ASSERT_NE(autre, nullptr);
    const linger brutal { 1, 0 }; // close with a reset at once
    setsockopt(autre->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &brutal, sizeof(brutal));
    autre->close();
    ASSERT_TRUE(prise::preparer(socket.getRawSocketHandle()));
    // Gives the reset time to reach this end before the first write.
    pomper(50);

    const char octets[16] = {};
    int resultat = 0;
    // An early write may still be taken before the error shows, so up to five are tried. The first
    // negative result ends the loop, and it must be -1.
    for (int i = 0; i < 5 && resultat >= 0; ++i)
        resultat = prise::ecrire(socket.getRawSocketHandle(), octets, sizeof(octets));
    EXPECT_EQ(resultat, -1);
}

namespace
{
// A leader made of JUCE's own classes only, as a peer built on JUCE would be.
class ServeurJuce : public juce::InterprocessConnectionServer
{
public:
    ~ServeurJuce() override
    {
        // The accepting thread must end first; otherwise it could add a connection while the list
        // is being cleared.
        stop();
        connexions.clear();
    }
    // The JUCE server calls this on its own thread, hence the lock. The raw pointer is only lent:
    // the vector keeps ownership until the server is destroyed.
    juce::InterprocessConnection* createConnectionObject() override
    {
        const std::lock_guard<std::mutex> garde(verrou);
        connexions.push_back(std::make_unique<Sonde>());
        return connexions.back().get();
    }
    // Null until a member connects. The pointer stays good when the vector grows, since only the
    // owning pointers move and not the connections.
    Sonde* premiere()
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return connexions.empty() ? nullptr : connexions.front().get();
    }

private:
    std::mutex verrou;
    std::vector<std::unique_ptr<Sonde>> connexions;
};
} // namespace

TEST(Compatibilite, AMemberAndAJuceInterprocessLeaderUnderstandEachOtherBothWays)
{
    ServeurJuce serveur;
    ASSERT_TRUE(serveur.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    Membre membre("Quillora", "plugin", "1.0.0");
    juce::StringArray regle;
    membre.reglerBrut = [&](const juce::String& id, float v) { regle.add(id + " " + juce::String(v)); };
    membre.startThread(juce::Thread::Priority::low);

    ASSERT_TRUE(attendreQue([&] { return serveur.premiere() != nullptr && ! serveur.premiere()->recus.isEmpty(); }, 5000));
    EXPECT_EQ(typeDe(serveur.premiere()->recus[0]), "bonjour");
    EXPECT_EQ(serveur.premiere()->recus[0]["id"].toString(), membre.identite());

    // JUCE writes this frame's header itself, so the member's own reader is tested against JUCE's
    // sending and not against trame().
    serveur.premiere()->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "threshold" }, { "brut", -20.0 } })));
    EXPECT_TRUE(attendreQue([&] { return regle.size() == 1; }, 2000));
    EXPECT_EQ(regle, juce::StringArray({ "threshold -20" }));

    membre.definirPiste(juce::String::fromUTF8("Entrée"));
    // The greeting was the first message, so the track name must be the second. Its accent also
    // checks that UTF-8 text survives the wire.
    ASSERT_TRUE(attendreQue([&] { return serveur.premiere()->recus.size() == 2; }, 2000));
    EXPECT_EQ(serveur.premiere()->recus[1]["piste"].toString(), juce::String::fromUTF8("Entrée"));
}
