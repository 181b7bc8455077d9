#pragma once

// Debian's Audacity 3.2 as an LV2 host, driven through its scripting module
// mod-script-pipe on a private X server with a private configuration: it
// registers the LV2 plug-ins found on a path, applies one of them to WAV files
// and exports the results as 32-bit float WAV, or starts for a user's hands on
// a desktop with a window manager, with only that plug-in left in its Effect menu. Every wait is bounded and every
// process started is stopped, on failure too.
//
// Audacity 3.2.4 passes no parameter of an LV2 effect given in a command
// ("SimpleAmplifier: Gain=-6" runs with the current settings): its command
// reads settings through a visitor that its LV2 effect does not implement.
// It reads them from a user preset, so each render's control port values are
// written as a preset before Audacity starts and chosen with Use_Preset.
// Only input control ports can be set (LV2 patch parameters cannot), and a
// preset must give every one of them a value within its range: otherwise
// Audacity opens a message box named after the effect and never answers.
// It does so for a preset without values too: a render given no values runs
// the effect without a preset, at the settings of the fresh profile.
//
// Audacity searches LV2_PATH, then ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2
// and an "lv2" folder where it starts. Two bundles with the same plug-in URI
// on that path make Audacity 3.2.4 crash at start (in lilv_world_load_bundle).
#include "tests/support/Attente.h"
#include "tests/support/XDisplay.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

namespace audacity
{
// The file Audacity is given and the one it exports, with the values of the
// effect's input control ports, by port name (lv2:name), as numbers.
struct Render
{
    juce::StringPairArray controls;
    juce::File input, output;
};

struct Result
{
    juce::String error; // empty when every render was exported
    juce::String scriptingId; // the command that applied the effect
    juce::String transcript; // every command sent and Audacity's answer
};

// The command Audacity makes of an effect's name: each space-separated word
// with its first letter in capitals and the rest in lower case, joined.
inline juce::String scriptingId(const juce::String& effectName)
{
    juce::StringArray words;
    words.addTokens(effectName.trim(), " ", "");
    words.removeEmptyStrings();
    juce::String id;
    for (const auto& word : words)
        id << word.substring(0, 1).toUpperCase() << word.substring(1).toLowerCase();
    return id;
}

// The key Audacity reads a control port's value under: its name with the
// characters that separate or quote parameters replaced by underscores.
inline juce::String parameterKey(const juce::String& portName)
{
    auto key = portName.trim();
    for (const char c : { ' ', '/', '\\', ':', '=' })
        key = key.replaceCharacter(static_cast<juce::juce_wchar>(c), '_');
    return key;
}

// What pluginregistry.cfg says of one plug-in.
struct Registration
{
    juce::String symbol, vendor; // for an LV2, the symbol is its doap:name
    bool valid = false;
};

// The registry entry whose Path is the plug-in's URI, if Audacity wrote one.
inline std::optional<Registration> findRegistration(const juce::File& registry, const juce::String& uri)
{
    juce::StringArray lines;
    lines.addLines(registry.loadFileAsString());
    std::optional<Registration> found;
    bool inEntry = false;
    for (const auto& line : lines)
    {
        if (line.startsWithChar('['))
        {
            if (inEntry)
                break;
            continue;
        }
        if (line == "Path=" + uri)
        {
            inEntry = true;
            found.emplace();
        }
        else if (inEntry && line.startsWith("Symbol="))
            found->symbol = line.fromFirstOccurrenceOf("=", false, false);
        else if (inEntry && line.startsWith("Vendor="))
            found->vendor = line.fromFirstOccurrenceOf("=", false, false);
        else if (inEntry && line.startsWith("Valid="))
            found->valid = line.endsWith("=1");
    }
    return found;
}

// The configuration group of an effect's settings: its settings identifier
// (without the plug-in's path, unlike the registry's) in base64, escaped as
// wxFileConfig writes group names.
inline juce::String settingsGroup(const Registration& effect)
{
    const auto id = "Effect_LV2_" + effect.vendor + "_" + effect.symbol;
    const auto encoded = juce::Base64::toBase64(id.toRawUTF8(), id.getNumBytesAsUTF8());
    return "pluginsettings/base64\\:" + encoded.replace("=", "\\=");
}

inline juce::String presetName(size_t render) { return "render" + juce::String(render + 1); }

// Only one Audacity may run per user (its pipe's path is per user): this lock,
// shared by every checkout on the machine, makes the others wait, bounded.
class MachineLock
{
public:
    static constexpr int waitMs = 240000;

    MachineLock()
    {
        descriptor = open("/tmp/quillora-audacity.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        held = descriptor >= 0 && attendreQue([this] { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }, waitMs);
    }

    ~MachineLock()
    {
        if (descriptor >= 0)
            close(descriptor); // releases the lock
    }

    bool isHeld() const { return held; }

private:
    int descriptor = -1;
    bool held = false;
};

// The two FIFOs of mod-script-pipe: commands one line each, answers ending
// with "BatchCommand finished: ..." and a blank line.
class ScriptPipe
{
public:
    static constexpr int commandTimeoutMs = 120000;

    static juce::File path(const juce::String& direction)
    {
        return juce::File("/tmp/audacity_script_pipe." + direction + "." + juce::String(static_cast<int>(getuid())));
    }

    // Opens both ends once Audacity reads its end, within the time.
    bool open(int timeoutMs)
    {
        // Without a reader a non-blocking open fails instead of waiting forever.
        const auto opened = attendreQue(
            [this]
            {
                toAudacity = ::open(path("to").getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return toAudacity >= 0;
            },
            timeoutMs);
        if (! opened)
            return false;
        fromAudacity = ::open(path("from").getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fromAudacity >= 0;
    }

    ~ScriptPipe()
    {
        if (toAudacity >= 0)
            close(toAudacity);
        if (fromAudacity >= 0)
            close(fromAudacity);
    }

    // Audacity's answer, or nothing when it did not come within the time.
    std::optional<juce::String> send(const juce::String& command)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(commandTimeoutMs);
        if (! writeAll(command + "\n", end))
            return std::nullopt;
        juce::MemoryOutputStream answer;
        while (! isComplete(answer.toString()))
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end)
                return std::nullopt;
            pollfd p { fromAudacity, POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(std::min<juce::uint32>(end - now, 100))) <= 0)
                continue;
            char buffer[4096];
            const auto n = read(fromAudacity, buffer, sizeof(buffer));
            if (n > 0)
                answer.write(buffer, static_cast<size_t>(n));
            else // no writer yet or any more: poll reports it at once, so pace the retries
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answer.toString();
    }

private:
    static bool isComplete(const juce::String& answer)
    {
        return answer.fromLastOccurrenceOf("BatchCommand finished:", true, false).contains("\n\n");
    }

    bool writeAll(const juce::String& text, juce::uint32 end) const
    {
        const auto* data = text.toRawUTF8();
        size_t left = text.getNumBytesAsUTF8();
        while (left > 0)
        {
            const auto n = write(toAudacity, data, left);
            if (n > 0)
            {
                data += n;
                left -= static_cast<size_t>(n);
                continue;
            }
            pollfd p { toAudacity, POLLOUT, 0 };
            if (errno != EAGAIN || juce::Time::getMillisecondCounter() >= end || poll(&p, 1, 100) < 0)
                return false;
        }
        return true;
    }

    int toAudacity = -1;
    int fromAudacity = -1;
};

// A private HOME for Audacity: its configuration, its temporary projects, and
// the folder it starts in (it also searches LV2 bundles under "lv2" there).
class Profile
{
public:
    Profile()
    {
        folder.getFile().createDirectory();
        configFolder().createDirectory();
        tempFolder().createDirectory();
    }

    ~Profile() { folder.getFile().deleteRecursively(); }

    juce::File home() const { return folder.getFile(); }
    juce::File configFolder() const { return home().getChildFile(".config/audacity"); }
    juce::File tempFolder() const { return home().getChildFile("projects"); }
    juce::File registry() const { return configFolder().getChildFile("pluginregistry.cfg"); }

    // The first start registers the plug-ins without the script module, whose
    // pipe the plug-in check's child process would take over.
    void writeFirstConfig() const
    {
        const juce::File module("/usr/lib/audacity/modules/mod-script-pipe.so");
        configFolder().getChildFile("audacity.cfg").replaceWithText(
            "[Directories]\nTempDir=" + tempFolder().getFullPathName() + "\n"
            "[Module]\nmod-script-pipe=0\n"
            "[ModulePath]\nmod-script-pipe=" + module.getFullPathName() + "\n"
            // Audacity loads a module only if this date is the file's own.
            "[ModuleDateTime]\nmod-script-pipe=" + module.getLastModificationTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n"
            // WAV exports are dithered 16-bit unless told 32-bit float.
            "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n");
    }

    // The second start loads the script module and forgets the first start's
    // project, which it would otherwise offer to recover in a dialog.
    void prepareSecondStart() const
    {
        tempFolder().deleteRecursively();
        tempFolder().createDirectory();
        const auto config = configFolder().getChildFile("audacity.cfg");
        juce::StringArray lines, kept;
        lines.addLines(config.loadFileAsString());
        juce::String section;
        for (const auto& line : lines)
        {
            if (line.startsWithChar('['))
                section = line;
            if (section == "[ActiveProjects]")
                continue;
            kept.add(section == "[Module]" && line.startsWith("mod-script-pipe=") ? "mod-script-pipe=1" : line);
        }
        config.replaceWithText(kept.joinIntoString("\n") + "\n");
    }

    // Every effect disabled but the plug-in, as a user unticks them in the Plugin Manager: the
    // plug-in is then the Effect menu's last item.
    void keepOnlyEffect(const juce::String& uri) const
    {
        juce::StringArray lines;
        lines.addLines(registry().loadFileAsString());
        int entryStart = -1;
        bool isEffect = false;
        const auto closeEntry = [&](int end) {
            const auto plugin = lines.indexOf("Path=" + uri, false, entryStart);
            if (! isEffect || entryStart < 0 || (plugin >= entryStart && plugin < end))
                return;
            for (int i = entryStart; i < end; ++i)
                if (lines[i].startsWith("Enabled="))
                    lines.set(i, "Enabled=0");
        };
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWithChar('['))
            {
                closeEntry(i);
                entryStart = i;
                isEffect = lines[i].startsWith("[pluginregistry/Effect/");
            }
        closeEntry(lines.size());
        registry().replaceWithText(lines.joinIntoString("\n") + "\n");
    }

    // One user preset per render, holding its control port values.
    void writePresets(const Registration& effect, const std::vector<Render>& renders) const
    {
        const auto settings = configFolder().getChildFile("pluginsettings.cfg");
        auto text = settings.loadFileAsString();
        if (! text.contains("pluginsettingsversion="))
            text = "pluginsettingsversion=1.0\n" + text;
        if (! text.endsWithChar('\n'))
            text << "\n";
        for (size_t i = 0; i < renders.size(); ++i)
        {
            if (renders[i].controls.size() == 0)
                continue; // applied without a preset
            text << "[" << settingsGroup(effect) << "/private/UserPresets/" << presetName(i) << "]\nParameters=";
            const auto& controls = renders[i].controls;
            for (int c = 0; c < controls.size(); ++c)
                text << parameterKey(controls.getAllKeys()[c]) << "=\"" << controls.getAllValues()[c] << "\" ";
            text = text.trimEnd() + "\n";
        }
        settings.replaceWithText(text);
    }

private:
    juce::TemporaryFile folder;
};

// The channels and sample rate of a WAV file, if it reads.
struct WavShape
{
    int channels = 0;
    double sampleRate = 0.0;
};

inline std::optional<WavShape> wavShape(const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader(juce::WavAudioFormat().createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    return WavShape { static_cast<int>(reader->numChannels), reader->sampleRate };
}

// Refuses what Audacity could not do as asked: it would import each file at
// the first one's project rate, and its commands quote file names.
inline juce::String checkRenders(const std::vector<Render>& renders)
{
    if (renders.empty())
        return "nothing to render";
    std::optional<double> rate;
    for (const auto& render : renders)
    {
        const auto shape = wavShape(render.input);
        if (! shape)
            return "cannot read the WAV file " + render.input.getFullPathName();
        if (rate && *rate != shape->sampleRate)
            return "the inputs have different sample rates";
        rate = shape->sampleRate;
        for (const auto& file : { render.input, render.output })
            if (file.getFullPathName().containsChar('"'))
                return "a file name holds a quote: " + file.getFullPathName();
    }
    return {};
}

class Session
{
public:
    static constexpr int registrationTimeoutMs = 90000;
    static constexpr int windowTimeoutMs = 120000; // a start on a machine busy building takes a minute
    static constexpr int missingGraceMs = 30000; // after the window, for a registry written late on a busy machine

    Session(const juce::File& path, const juce::String& pluginUri) : lv2Path(path), uri(pluginUri) {}

    // Audacity stops first, while the display and the lock are still there;
    // its pipes go with it.
    ~Session()
    {
        userPipe.reset();
        if (audacity != nullptr)
        {
            audacity.reset();
            removePipes();
        }
        windowManager.reset();
    }

    // Audacity on a desktop with a window manager, for a user's hands: the plug-in registered,
    // every other effect disabled, the script module loaded, Audacity given this environment as
    // well. The error, empty once its project window answers commands.
    juce::String startForUser(const juce::StringArray& environment)
    {
        if (! lock.isHeld())
            return "another Audacity kept the machine's lock";
        if (! display.ready())
            return "Xvfb did not start";
        windowManager = display.startWindowManager(profile.home().getChildFile("openbox.log"));
        if (windowManager == nullptr)
            return "openbox did not start";
        profile.writeFirstConfig();
        const auto effect = registerPlugin();
        if (! effect)
            return result.error;
        profile.prepareSecondStart();
        profile.keepOnlyEffect(uri);
        removePipes();
        start(environment);
        userPipe = std::make_unique<ScriptPipe>();
        if (! waitForProjectWindow() || ! userPipe->open(windowTimeoutMs))
            return "Audacity's script pipe did not open; windows shown: " + shownWindows();
        return {};
    }

    // Audacity's answer to a command, once the session has started for a user.
    std::optional<juce::String> send(const juce::String& command)
    {
        return userPipe != nullptr ? userPipe->send(command) : std::nullopt;
    }

    const XDisplay& desktop() const { return display; }
    juce::String output() const { return audacity != nullptr ? audacity->output() : juce::String(); }

    Result run(const std::vector<Render>& renders)
    {
        if (const auto refused = checkRenders(renders); refused.isNotEmpty())
            return fail(refused);
        if (! lock.isHeld())
            return fail("another Audacity kept the machine's lock");
        if (! display.ready())
            return fail("Xvfb did not start");

        profile.writeFirstConfig();
        const auto effect = registerPlugin();
        if (! effect)
            return result;
        result.scriptingId = scriptingId(effect->symbol);

        profile.prepareSecondStart();
        profile.writePresets(*effect, renders);
        removePipes(); // a new Audacity makes its own
        start();
        ScriptPipe pipe;
        if (! waitForProjectWindow() || ! pipe.open(windowTimeoutMs))
            return fail("Audacity's script pipe did not open; windows shown: " + shownWindows());
        for (size_t i = 0; i < renders.size() && result.error.isEmpty(); ++i)
            apply(pipe, renders[i], i);
        return result;
    }

private:
    Result fail(const juce::String& error)
    {
        result.error = error;
        if (audacity != nullptr)
            result.error << "\nAudacity's output:\n" << audacity->output().getLastCharacters(4000);
        return result;
    }

    static void removePipes()
    {
        for (const auto& direction : { "to", "from" })
            ScriptPipe::path(direction).deleteFile();
    }

    void start(const juce::StringArray& environment = {})
    {
        audacity.reset();
        juce::StringArray command { "env", "-C", profile.home().getFullPathName(),
                                    "HOME=" + profile.home().getFullPathName(),
                                    "XDG_CONFIG_HOME=" + profile.home().getChildFile(".config").getFullPathName(),
                                    "XDG_DATA_HOME=" + profile.home().getChildFile(".local/share").getFullPathName(),
                                    "LV2_PATH=" + lv2Path.getFullPathName() };
        command.addArray(environment);
        command.add("audacity");
        audacity = std::make_unique<BackgroundProcess>(command, profile.home().getChildFile("audacity.log"), display.display());
    }

    // Commands sent before the project window is up are never answered.
    bool waitForProjectWindow() const
    {
        return attendreQue([this] { return projectWindowIsUp(); }, windowTimeoutMs);
    }

    // xdotool matches names regardless of case, and Audacity's hidden "audacity"
    // windows come first: only the shown project window counts.
    bool projectWindowIsUp() const
    {
        return display.run({ "xdotool", "search", "--onlyvisible", "--name", "^Audacity$" }, 5000).exitCode == 0;
    }

    // A message box that Audacity opens instead of answering (settings it
    // cannot load, for one) is named after the effect.
    juce::String shownWindows() const
    {
        juce::StringArray ids, names;
        ids.addLines(display.run({ "xdotool", "search", "--onlyvisible", "--name", "." }, 5000).output);
        ids.removeEmptyStrings();
        for (const auto& id : ids)
            names.add(display.run({ "xdotool", "getwindowname", id }, 5000).output.trim());
        return names.joinIntoString(", ");
    }

    // The first start: Audacity checks new plug-ins (in a child process) and
    // writes its registry; the plug-in counts once its entry is valid.
    std::optional<Registration> registerPlugin()
    {
        start();
        std::optional<Registration> entry;
        std::optional<juce::uint32> missingSince;
        const bool registered = attendreQue(
            [&]
            {
                entry = findRegistration(profile.registry(), uri);
                if (entry && entry->valid)
                    return projectWindowIsUp();
                if (! entry && ! missingSince && projectWindowIsUp())
                    missingSince = juce::Time::getMillisecondCounter();
                return ! entry && missingSince && juce::Time::getMillisecondCounter() - *missingSince > missingGraceMs;
            },
            registrationTimeoutMs);
        audacity->stop();
        if (! entry)
            fail("Audacity found no LV2 plug-in " + uri + " on " + lv2Path.getFullPathName());
        else if (! registered || ! entry->valid)
            fail("Audacity's plug-in check did not accept " + uri + " (its registry entry is not valid)");
        else
            return entry;
        return std::nullopt;
    }

    juce::String effectCommand(const Render& render, size_t index) const
    {
        if (render.controls.size() == 0)
            return result.scriptingId + ":";
        return result.scriptingId + ": Use_Preset=\"User Preset:" + presetName(index) + "\"";
    }

    void apply(ScriptPipe& pipe, const Render& render, size_t index)
    {
        const auto channels = wavShape(render.input)->channels;
        const juce::StringArray commands {
            "SelectAll:",
            "RemoveTracks:",
            "Import2: Filename=\"" + render.input.getFullPathName() + "\"",
            "SelectAll:",
            effectCommand(render, index),
            "Export2: Filename=\"" + render.output.getFullPathName() + "\" NumChannels=" + juce::String(channels),
        };
        for (const auto& command : commands)
        {
            const auto answer = pipe.send(command);
            result.transcript << command << "\n" << answer.value_or("(no answer)\n");
            if (! answer || ! answer->contains("BatchCommand finished: OK"))
            {
                fail("Audacity did not do \"" + command + "\": "
                     + answer.value_or("no answer within the time; windows shown: " + shownWindows()));
                return;
            }
        }
    }

    juce::File lv2Path;
    juce::String uri;
    MachineLock lock;
    XDisplay display;
    std::unique_ptr<BackgroundProcess> windowManager;
    Profile profile;
    std::unique_ptr<BackgroundProcess> audacity;
    std::unique_ptr<ScriptPipe> userPipe;
    Result result;
};
} // namespace audacity

// Applies the LV2 plug-in with this URI, found on lv2Path (Audacity adds the
// system's LV2 folders itself), to each render's input with its control port
// values, and exports each result as 32-bit float WAV. Runs one Audacity,
// started twice: once to register the plug-in, once to apply it.
inline audacity::Result applyLv2Effect(const juce::File& lv2Path, const juce::String& pluginUri,
                                       const std::vector<audacity::Render>& renders)
{
    return audacity::Session(lv2Path, pluginUri).run(renders);
}
