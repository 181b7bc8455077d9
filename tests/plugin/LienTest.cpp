// The processor's side of the link: its state, its setters, its track name
// and its meters, seen from a leader in the same process.
#include "plugin/QuilloraProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Messages.h"
#include "tests/support/Attente.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostListener.h"
#include "tests/support/LeaderBrut.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>

using namespace orvelle::reseau;

namespace
{
// Expects an array, since getArray gives null for other values. An unknown id gives a void value,
// whose properties are void too, so a comparison fails without a crash.
juce::var descriptionIn(const juce::var& etat, const char* id)
{
    for (const auto& d : *etat.getArray())
        if (d["id"].toString() == id)
            return d;
    return {};
}

// Takes a new reading on each call. To compare several properties of one moment, keep the returned
// value or use descriptionIn on a stored state.
juce::var description(const QuilloraProcessor& processor, const char* id)
{
    return descriptionIn(processor.lireParametres(), id);
}

// The id must exist: the parameter tree returns a null pointer for an unknown one, which is
// dereferenced here.
float rawValue(QuilloraProcessor& processor, const char* id) { return *processor.arbreParametres.getRawParameterValue(id); }

} // namespace

TEST(LinkState, FreshInstanceDescribesItsSevenParametersInHostOrder)
{
    QuilloraProcessor processor;
    const auto etat = processor.lireParametres();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(etat.size(), static_cast<int>(std::size(expectedParameters)));
    for (int i = 0; i < etat.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE(expected.id);
        const juce::String label(expected.label);
        EXPECT_EQ(etat[i]["id"].toString(), expected.id);
        EXPECT_EQ(static_cast<float>(etat[i]["brut"]), expected.defaultValue);
        // The text carries the unit after a space, and a parameter without a unit gets no trailing
        // space.
        EXPECT_EQ(etat[i]["texte"].toString(), expected.defaultText + (label.isEmpty() ? "" : " " + label));
    }

    const auto threshold = description(processor, "threshold");
    // Compares the JSON as text up to "valeur", which also fixes the order of the keys. The number
    // after it is checked on the next line with a tolerance.
    EXPECT_EQ(texteJson(threshold).upToFirstOccurrenceOf("\"valeur\"", false, false), R"({"id": "threshold", "nom": "Threshold", )");
    // The default of -10 in the range -30 to 6 is 20 dB above the start of a span of 36, about
    // 0.556.
    EXPECT_NEAR(static_cast<double>(threshold["valeur"]), 20.0 / 36.0, 1e-6);
    // The largest 32-bit int is what JUCE gives as the number of steps of a continuous parameter.
    // A choice gives its count, as the ratio does with 3; index 1 of 0 to 2 is then 0.5.
    EXPECT_EQ(static_cast<int>(threshold["pas"]), 2147483647);

    const auto ratio = description(processor, "ratio");
    EXPECT_EQ(static_cast<double>(ratio["valeur"]), 0.5);
    EXPECT_EQ(static_cast<int>(ratio["pas"]), 3);
}

namespace
{
// A parameter held at either end of its range, and what a description of it
// says at each end.
struct DescriptionAtEnds
{
    const char* id;
    // Here and in the texts, index 0 belongs to a normalised value of 0 and index 1 to a value of
    // 1.
    double brut[2];
    const char* texte[2];
};

constexpr DescriptionAtEnds movedAtEnds[] = {
    { "threshold", { -30.0, 6.0 }, { "-30.0 dB", "+6.0 dB" } },
    { "ratio", { 0.0, 2.0 }, { "2:1", "10:1" } },
    { "mix", { 0.0, 100.0 }, { "0 %", "100 %" } },
};
} // namespace

// The leader must be able to trust any one description: its normalised value,
// plain value and text come from one reading, even while the host moves it.
TEST(LinkState, EachDescriptionAgreesWithItselfWhileAnotherThreadMovesTheParameter)
{
    constexpr int messages = 3000;
    QuilloraProcessor processor;
    // Puts the parameters at one end before the thread starts. The default threshold and ratio lie
    // in between, and a first reading of them would count as torn.
    for (const auto& moved : movedAtEnds)
        processor.arbreParametres.getParameter(moved.id)->setValueNotifyingHost(0.0f);
    std::atomic<bool> assez { false };
    // Switches between the two ends, beginning with 1. The future returned by std::async waits for
    // the thread when it is destroyed, so the loop must be told to stop before that.
    auto hote = std::async(std::launch::async, [&] {
        for (int i = 1; ! assez; ++i)
            for (const auto& moved : movedAtEnds)
                processor.arbreParametres.getParameter(moved.id)->setValueNotifyingHost(static_cast<float>(i % 2));
    });
    // Has to stay declared after the future: locals are destroyed in reverse order, so the flag is
    // set first and the wait then ends. The other way round, the test would hang.
    const struct Arret
    {
        std::atomic<bool>& drapeau;
        ~Arret() { drapeau = true; } // before the host's thread is joined, even on a failed assertion
    } arret { assez };

    int torn = 0;
    // Stops after the first state that disagrees, so one fault does not fill the log with
    // thousands of messages.
    for (int n = 0; n < messages && torn == 0; ++n)
    {
        const auto etat = processor.lireParametres();
        for (const auto& moved : movedAtEnds)
        {
            const auto d = descriptionIn(etat, moved.id);
            const double valeur = d["valeur"];
            // The normalised value selects the end that the other two must match. With the
            // threshold, 1.0 goes with 6.0 and "+6.0 dB"; 1.0 beside -30.0 would mean the
            // parameter moved between two reads. A value strictly between 0 and 1 fails as well.
            const int end = valeur == 1.0 ? 1 : 0;
            const bool agrees = (valeur == 0.0 || valeur == 1.0) && static_cast<double>(d["brut"]) == moved.brut[end]
                                && d["texte"].toString() == moved.texte[end];
            EXPECT_TRUE(agrees) << texteJson(d);
            torn += agrees ? 0 : 1;
        }
    }
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct SetterCase
{
    const char* name;
    // Selects the setter: true sends the value in the parameter's own units through reglerBrut,
    // false sends it as a normalised value through reglerValeur. The expected result is in the
    // parameter's units in both cases.
    bool brut;
    const char* id;
    float value;
    float expectedRaw;
};

class LinkSetters : public testing::TestWithParam<SetterCase>
{
};

TEST_P(LinkSetters, ClampAndSnapIntoTheParameterRange)
{
    QuilloraProcessor processor;
    if (GetParam().brut)
        processor.reglerBrut(GetParam().id, GetParam().value);
    else
        processor.reglerValeur(GetParam().id, GetParam().value);
    EXPECT_FLOAT_EQ(rawValue(processor, GetParam().id), GetParam().expectedRaw);
}

// The release has five choices, so 0.25 falls on index 0.25 * 4 = 1. The threshold moves in steps
// of 0.1, which takes -12.34 to -12.3. NaN leaves the default of -10, whereas an infinity ends at
// the side it points to.
INSTANTIATE_TEST_SUITE_P(Cases, LinkSetters,
                         testing::Values(SetterCase { "ValeurAboveOneIsTheMaximum", false, "threshold", 1.5f, 6.0f },
                                         SetterCase { "ValeurBelowZeroIsTheMinimum", false, "threshold", -0.2f, -30.0f },
                                         SetterCase { "ValeurOfAChoice", false, "release", 0.25f, 1.0f },
                                         SetterCase { "BrutBelowTheStartIsTheStart", true, "makeUp", -4.0f, 0.0f },
                                         SetterCase { "BrutSnapsToTheStep", true, "threshold", -12.34f, -12.3f },
                                         SetterCase { "FractionalChoiceIndexRoundsDown", true, "ratio", 1.4f, 1.0f },
                                         SetterCase { "FractionalChoiceIndexRoundsUp", true, "ratio", 1.6f, 2.0f },
                                         SetterCase { "NanValeurIsIgnored", false, "threshold", notANumber, -10.0f },
                                         SetterCase { "NanBrutIsIgnored", true, "threshold", notANumber, -10.0f },
                                         SetterCase { "InfiniteValeurIsTheMaximum", false, "threshold", infinity, 6.0f },
                                         SetterCase { "NegativeInfiniteValeurIsTheMinimum", false, "mix", -infinity, 0.0f },
                                         SetterCase { "NegativeInfiniteBrutIsTheStart", true, "threshold", -infinity, -30.0f },
                                         SetterCase { "InfiniteChoiceIndexIsTheLast", true, "ratio", infinity, 2.0f }),
                         [](const testing::TestParamInfo<SetterCase>& tested) { return tested.param.name; });

TEST(LinkSetters, UnknownParameterIsIgnored)
{
    QuilloraProcessor processor;
    // The complete description is kept as the reference, so a setting that landed on some other
    // parameter would show as well.
    const auto avant = processor.lireParametres();
    processor.reglerBrut("knee", 3.0f);
    processor.reglerValeur("knee", 0.3f);
    EXPECT_EQ(texteJson(processor.lireParametres()), texteJson(avant));
}

TEST(LinkSetters, EachSettingIsOneCompleteGesture)
{
    QuilloraProcessor processor;
    HostListener host;
    processor.addListener(&host);
    processor.reglerBrut("mix", 40.0f);
    processor.reglerValeur("ratio", 1.0f);
    // The listener is destroyed before the processor, being declared after it, so it is taken off
    // the list first.
    processor.removeListener(&host);
    // Events name the parameter by host index and the value in normalised form: 40 % of mix is
    // 0.4, and ratio 1.0 is its last choice. Hosts record automation between begin and end, so
    // each set needs its own pair.
    EXPECT_EQ(host.events, juce::StringArray({ "begin 5", "set 5 0.4000", "end 5", "begin 1", "set 1 1.0000", "end 1" }));
}

TEST(LinkSetters, NanMakesNoGestureAtAll)
{
    QuilloraProcessor processor;
    HostListener host;
    processor.addListener(&host);
    processor.reglerBrut("mix", notANumber);
    processor.reglerValeur("ratio", notANumber);
    processor.removeListener(&host);
    // NaN has to be turned away before the gesture begins. An empty begin and end pair would still
    // tell the host that the control was touched.
    EXPECT_TRUE(host.events.isEmpty()) << host.events.joinIntoString(", ").toStdString();
}

namespace
{
// Puts a leader and a processor in one process and waits until they are linked. The processor is
// declared last and so destroyed first, while the leader it is linked to still exists.
class LinkedProcessor : public testing::Test
{
protected:
    Chef chef;
    juce::Array<juce::var> mesures;
    int pistes = 0;
    QuilloraProcessor processor;

    void SetUp() override
    {
        // Collects meter messages as they arrive. The callback can also run for another change
        // while the last message is still the same one, hence the comparison with the last entry.
        // JUCE compares object values by identity, so two messages with equal numbers are both
        // kept.
        chef.surChangement = [this] {
            for (const auto& [client, info] : chef.lireMembres())
                if (typeDe(info.dernierMessage) == "mesures" && (mesures.isEmpty() || ! mesures.getLast().equals(info.dernierMessage)))
                    mesures.add(info.dernierMessage);
        };
        ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
        // Waits for both sides, since the member and the leader learn of the link separately.
        // info() and client() need the leader's list to be non-empty.
        ASSERT_TRUE(attendreQue([this] { return processor.membre.estRelie() && ! chef.lireMembres().empty(); }, 5000));
        processor.prepareToPlay(48000.0, 512);
    }

    // Assumes that the first member is the fixture's own processor. Fetch it again on each use, as
    // the waiting loops do, because the list changes while messages arrive.
    const InfoMembre& info() { return chef.lireMembres().begin()->second; }
    Chef::Client& client() { return *chef.lireMembres().begin()->first; }

    // A single nonzero sample is enough for a peak meter, and the rest of the block stays silent.
    void play(float peak)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        buffer.setSample(0, 100, peak);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
    }
};
} // namespace

TEST_F(LinkedProcessor, ObeysReglerAndSendsTheNewStateBack)
{
    // The message holds both forms on purpose: "valeur" 0 would mean -30, so arriving at -20 shows
    // that "brut" takes precedence.
    client().sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "threshold" }, { "valeur", 0.0 }, { "brut", -20.0 } })));
    ASSERT_TRUE(attendreQue([&] { return rawValue(processor, "threshold") == -20.0f; }, 2000));
    // A separate wait, because the parameter changes before the new state has travelled back to
    // the leader. Index 0 is the threshold, the first in host order.
    EXPECT_TRUE(attendreQue([&] { return static_cast<double>(info().parametres[0]["brut"]) == -20.0; }, 1000));
    EXPECT_EQ(info().parametres[0]["texte"].toString(), "-20.0 dB");
}

TEST_F(LinkedProcessor, EveryThreadOfALinkedInstanceShowsItsOwnName)
{
    constexpr int namedWithinMs = 5000; // a thread names itself once it runs
    juce::StringArray names;
    EXPECT_TRUE(attendreQue([&] {
        names = linuxThreadNames();
        return names.contains("Reseau Orvelle") && names.contains("Lien Orvelle");
    }, namedWithinMs)) << names.joinIntoString(", ");
    // On Linux a new thread starts with the name of the one that created it, so a thread which has
    // not named itself can be found by the process name.
    juce::StringArray unnamed;
    EXPECT_TRUE(attendreQue([&] { return (unnamed = threadsShowingTheProcessName()).isEmpty(); }, namedWithinMs))
        << unnamed.joinIntoString(", ");
}

TEST_F(LinkedProcessor, SendsOnePisteMessagePerNameChange)
{
    int changements = 0;
    // Replaces the fixture's callback and counts changes of whatever kind, so an extra message of
    // another type would fail the test too.
    chef.surChangement = [&] { ++changements; };
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Drum bus";
    processor.updateTrackProperties(properties);
    processor.updateTrackProperties(properties);
    processor.updateTrackProperties({}); // no name: nothing
    ASSERT_TRUE(attendreQue([&] { return info().piste == "Drum bus"; }, 2000));
    // Leaves time for a second message to arrive. Checking as soon as the name is there would miss
    // a late duplicate.
    pomper(200);
    EXPECT_EQ(changements, 1);
}

TEST_F(LinkedProcessor, SendsMetersWhileAudibleAndStopsAboutASecondAfter)
{
    play(0.5f);
    ASSERT_TRUE(attendreQue([&] { return ! mesures.isEmpty(); }, 1000));
    // 20 * log10(0.5) is -6.0206.
    EXPECT_NEAR(static_cast<double>(mesures[0]["entree"]), -6.0206, 1e-3);
    EXPECT_GE(static_cast<double>(mesures[0]["reduction"]), 0.0);

    // Silence follows: the next periods report -150 until a second has passed.
    ASSERT_TRUE(attendreQue([&] { return mesures.size() >= 2; }, 1000));
    EXPECT_EQ(static_cast<double>(mesures.getLast()["entree"]), -150.0);
    pomper(1200);
    const int total = mesures.size();
    // At one pass every 300 ms, a second has room for the audible report and about three silent
    // ones after it.
    EXPECT_LE(total, 4);
    // Longer than two passes, so a sender that was still running would add a message in this time.
    pomper(700);
    EXPECT_EQ(mesures.size(), total) << "no meters once the input has been silent for a second";
}

// "brut" and "valeur" are read by JUCE's conversion rules, so the strings
// "nan" and "inf" arrive as numbers: NaN is ignored, an infinity clamps, and
// nothing non-finite reaches the parameter or the saved state.
TEST_F(LinkedProcessor, NanFromTheWireIsIgnoredAndInfinityClamps)
{
    // Sends the text as it stands, without the helpers that build messages, so that the values
    // reach the processor as JSON strings. The byte count leaves out the terminating zero.
    const auto regler = [&](const char* json) {
        const juce::String texte(json);
        client().sendMessage(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8()));
    };
    regler(R"({"type":"regler","parametre":"threshold","brut":"nan"})");
    regler(R"({"type":"regler","parametre":"mix","valeur":"NaN"})");
    regler(R"({"type":"regler","parametre":"makeUp","valeur":"inf"})");
    // The make-up message was sent last on the same connection, so its arrival at the maximum of
    // 20 means that the two NaN messages before it have been handled. They must have left the
    // defaults of -10 and 100.
    ASSERT_TRUE(attendreQue([&] { return rawValue(processor, "makeUp") == 20.0f; }, 2000));
    EXPECT_EQ(rawValue(processor, "threshold"), -10.0f);
    EXPECT_EQ(rawValue(processor, "mix"), 100.0f);

    juce::MemoryBlock etat;
    processor.getStateInformation(etat);
    // Numbers are saved as text, where a non-finite one would be spelled with one of these two
    // words.
    EXPECT_FALSE(etat.toString().containsIgnoreCase("nan"));
    EXPECT_FALSE(etat.toString().containsIgnoreCase("inf"));
}

// A steady sine at -2 dBFS peak, with the default threshold of -10 dB at 4:1,
// is 8 dB over, beyond the 4 dB knee: the reduction is 0.75 * 8 = 6 dB.
TEST_F(LinkedProcessor, MetersReportTheSteadyReductionAndPeakOfALoudSine)
{
    const float crete = std::pow(10.0f, -2.0f / 20.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // 100 blocks of 512 samples are about 1.07 s of signal, enough for the reduction to settle.
    // The phase runs on across blocks, because a jump at each start would disturb the steady
    // level.
    for (int bloc = 0; bloc < 100; ++bloc)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, crete * static_cast<float>(std::sin(phase)));
        processor.processBlock(buffer, midi);
    }
    // Waits for a report made after the loop, since an earlier one may show the reduction while it
    // was still rising.
    const int avant = mesures.size();
    ASSERT_TRUE(attendreQue([&] { return mesures.size() > avant; }, 1000));
    const auto& derniere = mesures.getLast();
    EXPECT_NEAR(static_cast<double>(derniere["reduction"]), 6.0, 0.15);
    for (const auto& m : mesures)
    {
        // Passes that found no new audio report -150 and say nothing about the sine. At 48 samples
        // per period the sine is sampled at its crest, so the others must read -2.
        if (static_cast<double>(m["entree"]) > -150.0)
        {
            EXPECT_NEAR(static_cast<double>(m["entree"]), -2.0, 0.01);
        }
    }
}

// A leader that accepts and then never reads: audio goes on, the host's track
// name calls return at once or after one bounded send, the member drops the
// connection and joins again, and the instance closes promptly.
TEST(UnlinkedProcessor, LinkThreadOnlyWakesToSweepUntilALeaderGreetsTheMember)
{
    constexpr double spanSeconds = 3.0;
    constexpr long mostWakeUps = 4; // one sweep every 2 s gives 2; a meter pass every 300 ms would give 10
    QuilloraProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::optional<long> before;
    // Empty until a thread of that name exists, so counting starts once the link thread runs.
    ASSERT_TRUE(attendreQue([&] { return (before = threadWakeUps("Reseau Orvelle")).has_value(); }, 5000));
    juce::Thread::sleep(static_cast<int>(spanSeconds * 1000.0)); // the span counted, not a wait for a state
    // A leader found during the span would add wake-ups of its own and make the count meaningless.
    ASSERT_FALSE(processor.membre.estRelie());
    EXPECT_LE(*threadWakeUps("Reseau Orvelle") - *before, mostWakeUps);

    // Linked, it wakes and reports the signal that plays from then on.
    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    ASSERT_TRUE(attendreQue([&] { return processor.membre.estRelie() && ! chef.lireMembres().empty(); }, 15000));
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // Plays a block on each poll, because the signal has to go on while the link starts reporting,
    // and the last message may be of another type until then.
    EXPECT_TRUE(attendreQue([&] {
        buffer.clear();
        buffer.setSample(0, 100, 0.5f);
        processor.processBlock(buffer, midi);
        return typeDe(chef.lireMembres().begin()->second.dernierMessage) == "mesures";
    }, 5000));
}

TEST(LinkedToALeaderThatNeverReads, AudioGoesOnAndTheMemberDropsAndJoinsAgain)
{
    LeaderBrut leader(portReseau());
    auto processor = std::make_unique<QuilloraProcessor>();
    processor->prepareToPlay(48000.0, 512);
    // Kept open and unread until the audio thread has been joined. Closing it earlier would let
    // the member notice the loss without a send getting stuck.
    auto muet = leader.accepter(5000);
    ASSERT_NE(muet, nullptr);

    std::atomic<bool> fin { false };
    std::atomic<int> blocs { 0 };
    // Uses the processor by reference, so it must be joined before the processor is reset. From
    // here to the join the test uses no ASSERT: leaving early would destroy a running std::thread,
    // which ends the program.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        while (! fin)
        {
            buffer.clear();
            buffer.setSample(0, 0, 0.5f);
            processor->processBlock(buffer, midi);
            ++blocs;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Each name is 240000 bytes long, so a few unread ones fill the socket buffers and the next
    // send can no longer finish.
    const juce::String longue = juce::String::repeatedString("piste ", 40000);
    juce::uint32 pireAppel = 0;
    int blocsAvant = 0;
    bool audioTouJours = true;
    std::unique_ptr<juce::StreamingSocket> retour;
    for (int i = 0; i < 100 && retour == nullptr; ++i)
    {
        blocsAvant = blocs;
        juce::AudioProcessor::TrackProperties proprietes;
        // The number makes each name different, since a repeated name is not sent again.
        proprietes.name = longue + juce::String(i);
        const auto avant = juce::Time::getMillisecondCounter();
        processor->updateTrackProperties(proprietes);
        // Unsigned subtraction stays right even if the millisecond counter wraps between the two
        // readings.
        pireAppel = std::max(pireAppel, juce::Time::getMillisecondCounter() - avant);
        // Waits up to 50 ms for a second connection, which means that the member dropped the first
        // and came back. The same wait gives the audio thread, at about 2 ms per block, time to
        // move the counter checked below.
        retour = leader.accepter(50);
        audioTouJours = audioTouJours && blocs > blocsAvant;
    }
    fin = true;
    audio.join();
    muet->close();

    EXPECT_NE(retour, nullptr) << "the member joins again";
    EXPECT_LT(pireAppel, 750u);
    EXPECT_TRUE(audioTouJours) << "blocks kept coming while the link was stuck";
    // Times the destruction, which has to end the link thread even though its last leader does not
    // answer.
    const auto avant = juce::Time::getMillisecondCounter();
    processor.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - avant, 3000u);
}
