/*
 * Builds the help texts from the Command tables and prints the commands' errors. Both usage
 * functions send a command's options through optionLines and withDescription, so the descriptions
 * line up in one column. The note on --plugin closes the overview, but a single command's usage
 * shows it only if that command loads the plug-in.
 */
#include "tools/commands/Usage.h"

#include <iostream>

namespace
{
constexpr int descriptionColumn = 37;
constexpr const char* optionIndent = "      ";
constexpr const char* pluginNote = "--plugin PATH   a VST3 bundle, or lv2:URI for an installed LV2 plug-in\n"
                                   "                (default: the bundle beside this program, else Quillora.vst3 in\n"
                                   "                ~/.vst3, then /usr/local/lib/vst3 and /usr/lib/vst3, or on Windows\n"
                                   "                Common Files\\VST3)\n";

// The head, then the description from the description column on (on a line
// of its own when the head reaches that column), its further lines under it.
juce::String withDescription(const juce::String& head, const juce::String& description)
{
    const auto indent = juce::String::repeatedString(" ", descriptionColumn);
    // Keeps at least two spaces before the description: a head of 35 characters is padded to 37,
    // while one of 36 puts the description on the next line.
    const auto first = head.length() + 2 <= descriptionColumn ? head.paddedRight(' ', descriptionColumn) : head + "\n" + indent;
    return first + juce::StringArray::fromLines(description).joinIntoString("\n" + indent) + "\n";
}

juce::String optionLines(const Command& command)
{
    juce::String lines;
    // The indent counts towards the head, so an option of up to 29 characters shares its line with
    // the description.
    for (const auto& [option, description] : command.options)
        lines << withDescription(optionIndent + juce::String(option), description);
    return lines;
}
} // namespace

int fail(const juce::String& message, int status)
{
    // Goes to stderr, which keeps stdout for a command's results. Returning the status lets
    // callers write return fail(...).
    std::cerr << "quillora: " << message << std::endl;
    return status;
}

juce::String overviewUsage(const std::vector<const Command*>& commands)
{
    juce::String usage = "usage: quillora COMMAND [--plugin PATH] ...\n\ncommands:\n";
    for (const auto* command : commands)
        usage << withDescription("  " + juce::String(command->name) + " " + command->arguments, command->summary)
              << optionLines(*command);
    return usage + "\n" + pluginNote;
}

juce::String commandUsage(const Command& command)
{
    const bool loadsPlugin = command.pluginUse == PluginUse::loads;
    juce::String usage;
    usage << "usage: quillora " << command.name << " " << command.arguments << (loadsPlugin ? " [--plugin PATH]" : "")
          << "\n\n"
          << command.summary << "\n";
    if (! command.options.empty())
        usage << "\n" << optionLines(command);
    if (loadsPlugin)
        usage << "\n" << pluginNote;
    return usage;
}
