// What a screen reader is given by the plug-in's window: the window is built
// from the plug-in's code, as snapshot builds it, put on the desktop, and read
// through JUCE's accessibility handlers, which the platform's screen-reader
// backend (UI Automation on Windows) reads in turn.
#include "tools/commands/Commands.h"

#include "editor/Instantane.h"
#include "tools/hosting/BareXServer.h"
#include "tools/hosting/ChangePrinter.h"
#include "tools/hosting/ParameterText.h"

#include <iostream>

namespace
{
constexpr int settleMs = 100; // queued prints and the window's updates run within it
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::String roleName(juce::AccessibilityRole role)
{
    struct Named
    {
        juce::AccessibilityRole role;
        const char* name;
    };
    constexpr Named names[] { { juce::AccessibilityRole::slider, "slider" },
                              { juce::AccessibilityRole::button, "button" },
                              { juce::AccessibilityRole::staticText, "text" },
                              { juce::AccessibilityRole::group, "group" },
                              { juce::AccessibilityRole::unspecified, "unspecified" } };
    for (const auto& n : names)
        if (n.role == role)
            return n.name;
    return "other";
}

// A number without trailing zeros: "-30", "0.1".
juce::String plainNumber(double value)
{
    constexpr int decimals = 3;
    const auto text = juce::String(value, decimals).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text == "-0" ? "0" : text;
}

juce::String rangeText(const juce::AccessibilityHandler& handler)
{
    const auto* value = handler.getValueInterface();
    if (value == nullptr || ! value->getRange().isValid())
        return {};
    const auto range = value->getRange();
    return plainNumber(range.getMinimumValue()) + " .. " + plainNumber(range.getMaximumValue()) + " step "
         + plainNumber(range.getInterval());
}

juce::String actionNames(const juce::AccessibilityHandler& handler)
{
    struct Named
    {
        juce::AccessibilityActionType type;
        const char* name;
    };
    constexpr Named names[] { { juce::AccessibilityActionType::press, "press" },
                              { juce::AccessibilityActionType::toggle, "toggle" },
                              { juce::AccessibilityActionType::showMenu, "showMenu" } };
    juce::StringArray found;
    for (const auto& n : names)
        if (handler.getActions().contains(n.type))
            found.add(n.name);
    return found.joinIntoString(" ");
}

// "ROLE | TITLE | VALUE | RANGE | ACTIONS | DESCRIPTION"
juce::String describe(const juce::AccessibilityHandler& handler)
{
    const auto* value = handler.getValueInterface();
    return juce::StringArray { roleName(handler.getRole()), handler.getTitle(),
                               value != nullptr ? value->getCurrentValueAsString() : juce::String(), rangeText(handler),
                               actionNames(handler), handler.getDescription() }
        .joinIntoString(" | ");
}

// Prints the handlers under one, depth first; how many of them have a native element of the platform's backend.
int printTree(const juce::AccessibilityHandler& handler)
{
    int native = 0;
    for (const auto* child : handler.getChildren())
    {
        std::cout << describe(*child) << std::endl;
        native += (child->getNativeImplementation() != nullptr ? 1 : 0) + printTree(*child);
    }
    return native;
}

juce::AccessibilityHandler* findControl(const juce::AccessibilityHandler& parent, juce::AccessibilityRole role,
                                        const juce::String& title = {})
{
    for (auto* child : parent.getChildren())
    {
        if (child->getRole() == role && (title.isEmpty() || child->getTitle() == title))
            return child;
        if (auto* found = findControl(*child, role, title))
            return found;
    }
    return nullptr;
}

void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(settleMs); }

// "ID=VALUE" as a host sets it: the new value, then the plug-in's listeners, as a VST3 host's change arrives.
bool setAsHost(juce::AudioProcessor& plugin, const juce::String& text, juce::String& error)
{
    const auto setting = parseParameterSetting(plugin, text, error);
    if (! setting)
        return false;
    setting->parameter->setValue(setting->value);
    setting->parameter->sendValueChangedMessageToListeners(setting->value);
    return true;
}

// "ID=NUMBER" set through the knob's accessible value, as a screen reader sets it.
bool setAsScreenReader(juce::AudioProcessor& plugin, const juce::AccessibilityHandler& window, const juce::String& text,
                       juce::String& error)
{
    auto* parameter = findParameter(plugin, text.upToFirstOccurrenceOf("=", false, false));
    const auto number = decimalNumber(text.fromFirstOccurrenceOf("=", false, false).trim());
    if (parameter == nullptr || ! number)
    {
        error = "--value needs ID=NUMBER, a parameter's ID and a decimal number, not \"" + text + "\"";
        return false;
    }
    auto* knob = findControl(window, juce::AccessibilityRole::slider, parameter->getName(1024));
    if (knob == nullptr || knob->getValueInterface() == nullptr)
    {
        error = "no knob reads as " + parameter->getName(1024);
        return false;
    }
    knob->getValueInterface()->setValue(*number);
    return true;
}

int runAccessibility(CommandLine& arguments, const juce::String&)
{
    juce::String error;
    const auto hostSettings = arguments.takeValues("--set", error);
    const auto values = arguments.takeValues("--value", error);
    const bool press = arguments.takeFlag("--press");
    const auto files = arguments.positional(error);
    if (error.isNotEmpty())
        return fail(error, exitUsage);
    if (! files.empty())
        return fail("accessibility takes no file", exitUsage);

    prepareBareXServer();
    if (const auto why = missingDisplay("accessibility"); why.isNotEmpty())
        return fail(why);

    const FenetreSeule window;
    auto& plugin = *window.processeur;
    plugin.prepareToPlay(sampleRate, blockSize); // as a host does before playing, so that Auto can start
    window.editeur->addToDesktop(0);
    auto* tree = window.editeur->getAccessibilityHandler();
    if (tree == nullptr)
        return fail("the window gives no accessibility handler");

    for (const auto& text : hostSettings)
        if (! setAsHost(plugin, text, error))
            return fail(error, exitUsage);
    settle();
    {
        // Only what the window reports to the host, not the host's own changes.
        ChangePrinter printer(plugin);
        for (const auto& text : values)
            if (! setAsScreenReader(plugin, *tree, text, error))
                return fail(error, exitUsage);
        if (press)
        {
            auto* button = findControl(*tree, juce::AccessibilityRole::button);
            if (button == nullptr || ! button->getActions().invoke(juce::AccessibilityActionType::press))
                return fail("no button to press");
        }
        settle();
    }
    const int native = printTree(*tree);
    // UI Automation on Windows; JUCE has no Linux backend, so none there.
    std::cout << "native elements: " << native << std::endl;
    return exitOk;
}
} // namespace

const Command accessibilityCommand {
    "accessibility",
    "[options]",
    "what a screen reader is given by the plug-in's window: one line per\n"
    "control, \"ROLE | TITLE | VALUE | RANGE | ACTIONS | DESCRIPTION\", then how\n"
    "many have an element of the system's screen-reader interface; needs a display",
    { { "--set ID=VALUE", "set a parameter as the host does, first (repeatable)" },
      { "--value ID=NUMBER", "then set a knob through its accessible value (repeatable)" },
      { "--press", "then press the Auto button through its accessible action" },
      { "", "what the window reports to the host meanwhile prints as play prints it" } },
    PluginUse::none,
    runAccessibility
};
