#include "tools/hosting/ChangePrinter.h"

#include "tools/hosting/ParameterText.h"

#include "dsp/TableParametres.h"

#include <iostream>

namespace
{
// The plug-in's own string ID: its parameter's ID in the same process, the ID
// whose JUCE hash a VST3 host sees, or the last part of an LV2 host's
// "des:URI:ID" or "sym:ID"; the host ID otherwise.
juce::String readableId(juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(&parameter))
        return withId->paramID;
    const auto hostId = hostParameterId(parameter);
    const auto lastPart = hostId.fromLastOccurrenceOf(":", false, false);
    for (const auto& p : parametres::table)
        if (juceVst3ParameterId(p.id) == hostId || lastPart == p.id)
            return p.id;
    return hostId;
}
} // namespace

ChangePrinter::ChangePrinter(juce::AudioProcessor& p) : plugin(p)
{
    for (auto* parameter : plugin.getParameters())
        parameter->addListener(this);
}

ChangePrinter::~ChangePrinter()
{
    for (auto* parameter : plugin.getParameters())
        parameter->removeListener(this);
}

void ChangePrinter::parameterValueChanged(int index, float)
{
    printLater(index, [](juce::AudioProcessorParameter& parameter) {
        std::cout << "param " << readableId(parameter) << " = " << parameter.getCurrentValueAsText() << std::endl;
    });
}

void ChangePrinter::parameterGestureChanged(int index, bool starting)
{
    printLater(index, [starting](juce::AudioProcessorParameter& parameter) {
        std::cout << "gesture " << (starting ? "begin " : "end ") << readableId(parameter) << std::endl;
    });
}

void ChangePrinter::printLater(int index, std::function<void(juce::AudioProcessorParameter&)> print)
{
    juce::MessageManager::callAsync([this, index, print = std::move(print), token = std::weak_ptr<int>(alive)] {
        if (! token.expired())
            print(*plugin.getParameters()[index]);
    });
}
