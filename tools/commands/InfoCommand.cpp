/*
 * Loads the plug-in and reports what it says of itself. The answers are first gathered into one
 * tree of juce::var, which is then printed whole as JSON or laid out as a table, so both forms
 * show the same data. The table looks its entries up by key: a key renamed where the tree is built
 * must be renamed in the table code too.
 */
#include "tools/commands/Commands.h"
#include "tools/hosting/ParameterText.h"
#include "tools/hosting/PluginLoader.h"

#include <iostream>

namespace
{
// The plug-in is loaded at this rate and block size, so an answer that depends on them, as a
// latency in samples may, holds for 48 kHz and blocks of 512.
constexpr double infoSampleRate = 48000.0;
constexpr int infoBlockSize = 512;

struct NamedLayout
{
    const char* name;
    juce::AudioChannelSet input, output;
};

// The names become the keys of the JSON object, and the order here is the order in which the table
// prints them.
std::vector<NamedLayout> probedLayouts()
{
    using Set = juce::AudioChannelSet;
    return { { "mono", Set::mono(), Set::mono() },
             { "stereo", Set::stereo(), Set::stereo() },
             { "mono>stereo", Set::mono(), Set::stereo() },
             { "stereo>mono", Set::stereo(), Set::mono() },
             { "5.1", Set::create5point1(), Set::create5point1() },
             { "disabled", Set::stereo(), Set::disabled() } };
}

// Asks about each probed layout without applying it, so the plug-in keeps the buses it was loaded
// with.
juce::var layoutsOf(juce::AudioPluginInstance& plugin)
{
    // DynamicObject is reference-counted: the var made from this pointer on return takes
    // ownership, so there is nothing to delete.
    auto* layouts = new juce::DynamicObject();
    for (const auto& probe : probedLayouts())
    {
        // Each probe has exactly one input and one output bus. JUCE answers false when the number
        // of buses differs from the plug-in's, whatever the channels.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(probe.input);
        layout.outputBuses.add(probe.output);
        layouts->setProperty(probe.name, plugin.checkBusesLayoutSupported(layout));
    }
    return layouts;
}

juce::var parametersOf(juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::var> list;
    for (auto* parameter : plugin.getParameters())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("index", parameter->getParameterIndex());
        entry->setProperty("id", hostParameterId(*parameter));
        entry->setProperty("name", parameter->getName(1024));
        entry->setProperty("label", parameter->getLabel());
        // Default and current value are stored as the plug-in's own text: getText turns JUCE's
        // normalised 0 to 1 value into what a user would read.
        entry->setProperty("default", parameter->getText(parameter->getDefaultValue(), 1024));
        entry->setProperty("value", parameter->getText(parameter->getValue(), 1024));
        entry->setProperty("steps", parameter->getNumSteps());
        entry->setProperty("automatable", parameter->isAutomatable());
        list.add(entry);
    }
    return list;
}

juce::var describe(juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();
    juce::Array<juce::var> programs;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programs.add(plugin.getProgramName(i));

    auto* info = new juce::DynamicObject();
    info->setProperty("name", description.name);
    info->setProperty("vendor", description.manufacturerName);
    info->setProperty("version", description.version);
    info->setProperty("category", description.category);
    info->setProperty("latencySamples", plugin.getLatencySamples());
    info->setProperty("tailSeconds", plugin.getTailLengthSeconds());
    info->setProperty("acceptsMidi", plugin.acceptsMidi());
    info->setProperty("producesMidi", plugin.producesMidi());
    info->setProperty("hasEditor", plugin.hasEditor());
    // These two are the host's view: JUCE's VST3 hosting offers a disabled bus's
    // last layout and switches the bus off, and JUCE's VST3 wrapper publishes no
    // program list for a single program.
    info->setProperty("layoutsSeenByHost", layoutsOf(plugin));
    info->setProperty("programsSeenByHost", programs);
    info->setProperty("parameters", parametersOf(plugin));
    return info;
}

// A key that is not in the tree gives a void var, which converts to false and so reads "no".
juce::String yesNo(const juce::var& value) { return static_cast<bool>(value) ? "yes" : "no"; }

// FORMAT names the plug-in format whose host answered ("VST3", "LV2").
void printTable(const juce::var& info, const juce::String& format)
{
    auto& out = std::cout;
    out << info["name"].toString() << " " << info["version"].toString() << " by " << info["vendor"].toString() << "\n";
    out << "  category      " << info["category"].toString() << "\n";
    out << "  latency       " << info["latencySamples"].toString() << " samples, tail "
        << info["tailSeconds"].toString() << " s\n";
    out << "  MIDI          in " << yesNo(info["acceptsMidi"]) << ", out " << yesNo(info["producesMidi"]) << "\n";
    out << "  editor        " << yesNo(info["hasEditor"]) << "\n";
    out << "  as the " << format << " host sees them (answered partly by JUCE's " << format << " hosting and wrapper):\n";
    out << "  layouts      ";
    // Needs a tree made by describe: the layouts must be an object and the parameters below an
    // array, as both pointers are used without a test.
    for (const auto& property : info["layoutsSeenByHost"].getDynamicObject()->getProperties())
        out << " " << property.name.toString() << "=" << yesNo(property.value);
    out << "  (a disabled bus is switched off, not offered)\n";
    out << "  programs      " << info["programsSeenByHost"].size() << "  (no program list is published for one program)\n\n";

    const auto& parameters = *info["parameters"].getArray();
    // Title first, then the key in a parameter's entry. "automatable" has no column and appears in
    // the JSON alone.
    const std::vector<std::pair<const char*, const char*>> columns { { "#", "index" },   { "id", "id" },
                                                                     { "name", "name" }, { "value", "value" },
                                                                     { "default", "default" }, { "label", "label" },
                                                                     { "steps", "steps" } };
    // A first pass over all the rows finds each width, as the longest text or title plus 2 spaces.
    // With indices 0 to 15, the "#" column has a longest text of 2 and a width of 4.
    std::vector<int> widths;
    for (const auto& [title, key] : columns)
    {
        int widest = juce::String(title).length();
        for (const auto& parameter : parameters)
            widest = std::max(widest, parameter[key].toString().length());
        widths.push_back(widest + 2);
    }
    for (size_t i = 0; i < columns.size(); ++i)
        out << juce::String(columns[i].first).paddedRight(' ', widths[i]);
    out << "\n";
    for (const auto& parameter : parameters)
    {
        for (size_t i = 0; i < columns.size(); ++i)
            out << parameter[columns[i].second].toString().paddedRight(' ', widths[i]);
        out << "\n";
    }
}

int runInfo(CommandLine& arguments, const juce::String& pluginPath)
{
    const bool json = arguments.takeFlag("--json");
    juce::String error;
    // Whatever is left after --json is refused; an unknown option is named in the message, a plain
    // file name gets the general one.
    if (! arguments.positional(error).empty() || error.isNotEmpty())
        return fail(error.isNotEmpty() ? error : "info takes no file argument", exitUsage);

    // Declared before the plug-in so that it is destroyed after it.
    PluginLoader loader;
    auto plugin = loader.load(pluginPath, infoSampleRate, infoBlockSize, error);
    if (plugin == nullptr)
        return fail(error);

    const auto info = describe(*plugin);
    // The true asks JUCE for the whole tree on a single line, which a script can read at once.
    if (json)
        std::cout << juce::JSON::toString(info, true) << std::endl;
    else
        printTable(info, plugin->getPluginDescription().pluginFormatName);
    return exitOk;
}
} // namespace

const Command infoCommand {
    "info",
    "[--json]",
    "identity, layouts, programs and parameters of the plug-in",
    {},
    PluginUse::loads,
    runInfo
};
