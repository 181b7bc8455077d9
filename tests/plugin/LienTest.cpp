// The processor's side of the link: its state, its setters, its track name
// and its meters, seen from a leader in the same process.
#include "plugin/QuilloraProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Messages.h"
#include "tests/support/Attente.h"

#include <gtest/gtest.h>

using namespace orvelle::reseau;

namespace
{
juce::var description(const QuilloraProcessor& processor, const char* id)
{
    const auto etat = processor.lireParametres();
    for (const auto& d : *etat.getArray())
        if (d["id"].toString() == id)
            return d;
    return {};
}

float rawValue(QuilloraProcessor& processor, const char* id) { return *processor.arbreParametres.getRawParameterValue(id); }

// Records every gesture and change the host would see.
struct HostListener : juce::AudioProcessorListener
{
    juce::StringArray events;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.add("set " + juce::String(index) + " " + juce::String(value, 4));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { events.add("begin " + juce::String(index)); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { events.add("end " + juce::String(index)); }
};
} // namespace

TEST(LinkState, FreshInstanceDescribesItsSevenParametersInHostOrder)
{
    QuilloraProcessor processor;
    const auto etat = processor.lireParametres();
    ASSERT_EQ(etat.size(), 7);
    juce::StringArray ids;
    for (const auto& d : *etat.getArray())
        ids.add(d["id"].toString());
    EXPECT_EQ(ids, juce::StringArray({ "threshold", "ratio", "attack", "release", "makeUp", "mix", "scHpf" }));

    const auto threshold = description(processor, "threshold");
    EXPECT_EQ(texteJson(threshold).upToFirstOccurrenceOf("\"valeur\"", false, false), R"({"id": "threshold", "nom": "Threshold", )");
    EXPECT_NEAR(static_cast<double>(threshold["valeur"]), 20.0 / 36.0, 1e-6);
    EXPECT_EQ(static_cast<double>(threshold["brut"]), -10.0);
    EXPECT_EQ(threshold["texte"].toString(), "-10.0 dB");
    EXPECT_EQ(static_cast<int>(threshold["pas"]), 2147483647);

    const auto ratio = description(processor, "ratio");
    EXPECT_EQ(static_cast<double>(ratio["valeur"]), 0.5);
    EXPECT_EQ(static_cast<double>(ratio["brut"]), 1.0);
    EXPECT_EQ(ratio["texte"].toString(), "4:1");
    EXPECT_EQ(static_cast<int>(ratio["pas"]), 3);

    EXPECT_EQ(description(processor, "mix")["texte"].toString(), "100 %");
    EXPECT_EQ(description(processor, "makeUp")["texte"].toString(), "0.0 dB");
}

struct SetterCase
{
    const char* name;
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

INSTANTIATE_TEST_SUITE_P(Cases, LinkSetters,
                         testing::Values(SetterCase { "ValeurAboveOneIsTheMaximum", false, "threshold", 1.5f, 6.0f },
                                         SetterCase { "ValeurBelowZeroIsTheMinimum", false, "threshold", -0.2f, -30.0f },
                                         SetterCase { "ValeurOfAChoice", false, "release", 0.25f, 1.0f },
                                         SetterCase { "BrutBelowTheStartIsTheStart", true, "makeUp", -4.0f, 0.0f },
                                         SetterCase { "BrutSnapsToTheStep", true, "threshold", -12.34f, -12.3f },
                                         SetterCase { "FractionalChoiceIndexRoundsDown", true, "ratio", 1.4f, 1.0f },
                                         SetterCase { "FractionalChoiceIndexRoundsUp", true, "ratio", 1.6f, 2.0f }),
                         [](const testing::TestParamInfo<SetterCase>& tested) { return tested.param.name; });

TEST(LinkSetters, UnknownParameterIsIgnored)
{
    QuilloraProcessor processor;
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
    processor.removeListener(&host);
    EXPECT_EQ(host.events, juce::StringArray({ "begin 5", "set 5 0.4000", "end 5", "begin 1", "set 1 1.0000", "end 1" }));
}

namespace
{
class LinkedProcessor : public testing::Test
{
protected:
    Chef chef;
    juce::Array<juce::var> mesures;
    int pistes = 0;
    QuilloraProcessor processor;

    void SetUp() override
    {
        chef.surChangement = [this] {
            for (const auto& [client, info] : chef.lireMembres())
                if (typeDe(info.dernierMessage) == "mesures" && (mesures.isEmpty() || ! mesures.getLast().equals(info.dernierMessage)))
                    mesures.add(info.dernierMessage);
        };
        ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
        ASSERT_TRUE(attendreQue([this] { return processor.membre.estRelie() && ! chef.lireMembres().empty(); }, 5000));
        processor.prepareToPlay(48000.0, 512);
    }

    const InfoMembre& info() { return chef.lireMembres().begin()->second; }
    Chef::Client& client() { return *chef.lireMembres().begin()->first; }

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
    client().sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "threshold" }, { "valeur", 0.0 }, { "brut", -20.0 } })));
    ASSERT_TRUE(attendreQue([&] { return rawValue(processor, "threshold") == -20.0f; }, 2000));
    EXPECT_TRUE(attendreQue([&] { return static_cast<double>(info().parametres[0]["brut"]) == -20.0; }, 1000));
    EXPECT_EQ(info().parametres[0]["texte"].toString(), "-20.0 dB");
}

TEST_F(LinkedProcessor, SendsOnePisteMessagePerNameChange)
{
    int changements = 0;
    chef.surChangement = [&] { ++changements; };
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Drum bus";
    processor.updateTrackProperties(properties);
    processor.updateTrackProperties(properties);
    processor.updateTrackProperties({}); // no name: nothing
    ASSERT_TRUE(attendreQue([&] { return info().piste == "Drum bus"; }, 2000));
    pomper(200);
    EXPECT_EQ(changements, 1);
}

TEST_F(LinkedProcessor, SendsMetersWhileAudibleAndStopsAboutASecondAfter)
{
    play(0.5f);
    ASSERT_TRUE(attendreQue([&] { return ! mesures.isEmpty(); }, 1000));
    EXPECT_NEAR(static_cast<double>(mesures[0]["entree"]), -6.0206, 1e-3);
    EXPECT_GE(static_cast<double>(mesures[0]["reduction"]), 0.0);

    // Silence follows: the next periods report -150 until a second has passed.
    ASSERT_TRUE(attendreQue([&] { return mesures.size() >= 2; }, 1000));
    EXPECT_EQ(static_cast<double>(mesures.getLast()["entree"]), -150.0);
    pomper(1200);
    const int total = mesures.size();
    EXPECT_LE(total, 4);
    pomper(700);
    EXPECT_EQ(mesures.size(), total) << "no meters once the input has been silent for a second";
}
