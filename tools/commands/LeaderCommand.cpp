// A leader console: the link's leader end on this machine, a live table of its
// members, and commands on stdin to set their parameters; or, with --window,
// the console's window.
#include "tools/commands/Commands.h"
#include "tools/hosting/BareXServer.h"
#include "tools/hosting/StopSignal.h"

#include "console/VueConsole.h"

#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "theme/Bureau.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

using orvelle::reseau::Chef;
using orvelle::reseau::InfoMembre;

namespace
{
constexpr int messageSliceMs = 10;
constexpr juce::uint32 redrawPeriodMs = 250; // a flood of messages redraws the table at most 4 times a second
// Given to the server as its bind address, so that connections from other machines do not reach
// this leader.
constexpr const char* loopback = "127.0.0.1";

constexpr const char* help = "commands: list | set N ID VALUE | setn N ID VALUE | quit";

// A meter exists only while the member's last message is of type "mesures"; after a message of
// another type the column shows "-" until the next measurement.
juce::String meterText(const InfoMembre& info, const char* key, int decimals)
{
    const auto& m = info.dernierMessage;
    if (orvelle::reseau::typeDe(m) != "mesures")
        return "-";
    return juce::String(static_cast<double>(m[key]), decimals);
}

// The unsigned subtraction stays right when the millisecond counter wraps, after about 49.7 days:
// a stamp of 4294967000 read at 500 gives 796 ms, so 0.796 s.
double secondsSince(juce::uint32 ms) { return (juce::Time::getMillisecondCounter() - ms) / 1000.0; }

// A member's text as the terminal may show it: control characters (C0, DEL,
// C1, escape included) become visible \xNN codes instead of acting.
juce::String printable(const juce::String& text)
{
    // Members choose these texts, and a raw escape sequence among them would move the cursor or
    // clear the screen. Escape becomes the four characters \x1b, and a line feed becomes \x0a, the
    // padding keeping two digits. Letters beyond C1, accents included, pass unchanged.
    juce::String shown;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            shown << "\\x" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2);
        else
            shown << juce::String::charToString(c);
    }
    return shown;
}

// Shows the members and carries out typed commands. Commands arrive through the message loop, and
// the loop in runLeader redraws between its slices, so a command and a redraw never run at the
// same time.
class Console
{
public:
    Console(Chef& c, bool asJson) : chef(c), json(asJson)
    {
        // Only notes the change; drawing waits for showIfChanged, so a burst of messages costs a
        // single table.
        chef.surChangement = [this] { changed = true; };
    }

    void show()
    {
        if (json)
            std::cout << orvelle::reseau::texteJson(tableAsJson()) << std::endl;
        else
            printTable();
        changed = false;
        shownAt = juce::Time::getMillisecondCounter();
    }

    // Called between slices of the message loop: the table follows the
    // members' changes without redrawing for each message.
    void showIfChanged()
    {
        // A change that comes too early stays pending, since only show clears the flag: after a
        // table at 1000 ms, changes at 1050 and 1200 are drawn together from 1250 on. Without a
        // change nothing is redrawn, so the "seen" times stand still until the next change or a
        // "list".
        if (changed && juce::Time::getMillisecondCounter() - shownAt >= redrawPeriodMs)
            show();
    }

    // One command line; false for "quit".
    bool execute(const juce::String& line)
    {
        auto words = juce::StringArray::fromTokens(line.trim(), " \t", "\"");
        // Done before the quotes come off: runs of spaces leave no words, while a quoted empty
        // text still counts as one and keeps the other words in place.
        words.removeEmptyStrings();
        for (auto& w : words)
            w = w.unquoted();
        if (words.isEmpty())
            return true;
        const auto command = words[0];
        if (command == "quit")
            return false;
        if (command == "list" && words.size() == 1)
            show();
        else if ((command == "set" || command == "setn") && words.size() == 4)
            regler(words[1], words[2], words[3], command == "set" ? "brut" : "valeur");
        else
            std::cerr << "quillora: cannot understand \"" << line.trim() << "\"; " << help << std::endl;
        // A line that was refused also returns true, so a typing mistake does not end the session.
        return true;
    }

private:
    juce::var tableAsJson() const
    {
        juce::Array<juce::var> rows;
        for (const auto& [client, info] : chef.lireMembres())
        {
            // Without a current measurement both meters are void, which JSON writes as null, so a
            // reader can tell "no measurement" from 0 dB.
            const bool hasMeters = orvelle::reseau::typeDe(info.dernierMessage) == "mesures";
            rows.add(orvelle::reseau::objet({ { "numero", info.numero },
                                              { "id", info.id },
                                              { "plugin", info.plugin },
                                              { "role", info.role },
                                              { "piste", info.piste },
                                              { "logiciel", info.logiciel },
                                              { "reduction", hasMeters ? info.dernierMessage["reduction"] : juce::var() },
                                              { "entree", hasMeters ? info.dernierMessage["entree"] : juce::var() },
                                              { "vu", secondsSince(info.vuLe) } }));
        }
        return orvelle::reseau::objet({ { "membres", rows } });
    }

    void printTable() const
    {
        // The screen is cleared on a terminal only; in a pipe or a file the tables follow one
        // another with no escape codes between them.
        if (isatty(STDOUT_FILENO))
            std::cout << "\x1b[H\x1b[2J"; // redraw in place
        std::cout << juce::String("#").paddedRight(' ', 4) << juce::String("plugin").paddedRight(' ', 12)
                  << juce::String("role").paddedRight(' ', 9) << juce::String("track").paddedRight(' ', 20)
                  << juce::String("host").paddedRight(' ', 24) << juce::String("GR dB").paddedRight(' ', 8)
                  << juce::String("in dBFS").paddedRight(' ', 9) << "seen" << "\n";
        for (const auto& [client, info] : chef.lireMembres())
            std::cout << juce::String(info.numero).paddedRight(' ', 4) << printable(info.plugin).paddedRight(' ', 12)
                      << printable(info.role).paddedRight(' ', 9) << printable(info.piste).paddedRight(' ', 20)
                      << printable(info.logiciel).substring(0, 22).paddedRight(' ', 24) << meterText(info, "reduction", 1).paddedRight(' ', 8)
                      << meterText(info, "entree", 1).paddedRight(' ', 9) << juce::String(secondsSince(info.vuLe), 1) << " s\n";
        if (chef.lireMembres().empty())
            std::cout << "(no member yet)\n";
        std::cout << std::flush;
    }

    // Sends one setting to the member with this number. The member, the parameter and the value
    // are checked in that order, and the first failure is reported on stderr with nothing sent.
    // KEY is the name the value travels under: "brut" for set, "valeur" for setn.
    void regler(const juce::String& numberText, const juce::String& id, const juce::String& valueText, const char* key)
    {
        // getIntValue alone would read "2x" as 2 and set the wrong member; text with anything but
        // digits becomes 0 instead.
        const int number = numberText.containsOnly("0123456789") ? numberText.getIntValue() : 0;
        for (const auto& [client, info] : chef.lireMembres())
        {
            if (info.numero != number)
                continue;
            if (! knowsParameter(info, id))
            {
                std::cerr << "quillora: member " << number << " has no parameter \"" << id << "\"" << std::endl;
                return;
            }
            const auto value = decimalNumber(valueText);
            if (! value)
            {
                std::cerr << "quillora: \"" << valueText << "\" is not a finite decimal number" << std::endl;
                return;
            }
            client->sendMessage(orvelle::reseau::versBloc(
                orvelle::reseau::objet({ { "type", "regler" }, { "parametre", id }, { key, *value } })));
            return;
        }
        std::cerr << "quillora: no member number " << numberText << std::endl;
    }

    static bool knowsParameter(const InfoMembre& info, const juce::String& id)
    {
        // A member whose parameters are not an array has none that can be set, so every id is
        // refused for it.
        if (const auto* list = info.parametres.getArray())
            for (const auto& d : *list)
                if (d["id"].toString() == id)
                    return true;
        return false;
    }

    Chef& chef;
    const bool json;
    bool changed = false;
    juce::uint32 shownAt = 0;
};

// Reads stdin on its own thread and hands each line to the message thread.
class CommandReader
{
public:
    explicit CommandReader(Console& c) : console(c)
    {
        thread = std::thread([this] { run(); });
        thread.detach(); // a blocking read of stdin cannot be interrupted; it ends with the process
    }

    // The reading thread outlives this object, and lines it has queued may still be waiting in the
    // message loop. They share this flag, find it false and touch neither the reader nor the
    // console.
    ~CommandReader() { *alive = false; }

    bool quitRequested() const { return quit; }

private:
    void run()
    {
        std::string line;
        // The thread keeps its own share of the flag, so the flag is still there once the reader
        // is gone. The end of stdin ends this loop without asking to quit: a leader started with
        // no input goes on running.
        auto token = alive;
        while (std::getline(std::cin, line))
        {
            // The text is copied into the message, as the next getline overwrites the buffer.
            // Running the command on the message thread spares the console a lock.
            juce::MessageManager::callAsync([this, token, text = juce::String(juce::CharPointer_UTF8(line.c_str()))] {
                if (*token && ! console.execute(text))
                    quit = true;
            });
        }
    }

    Console& console;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> quit { false };
    std::thread thread;
};

// The console in a desktop window. JUCE draws the title bar, so the close
// button works without a window manager.
class ConsoleWindow : public juce::DocumentWindow
{
public:
    explicit ConsoleWindow(orvelle::console::Pupitre& pupitre)
        : DocumentWindow("Quillora Console", juce::Colours::black, juce::DocumentWindow::closeButton), vue(&pupitre)
    {
        setUsingNativeTitleBar(false);
        // The view is a member of this window, so the window must not delete it; true sizes the
        // window to fit it.
        setContentNonOwned(&vue, true);
        setResizable(true, false);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    // Called from within the message loop, so it only takes note: runWindow sees it after the
    // slice and destroys the window on its way out.
    void closeButtonPressed() override { closed = true; }
    bool isClosed() const { return closed; }

    orvelle::console::VueConsole vue;

private:
    bool closed = false;
};

// One line per change of the strips, so that a script can follow the window: "strips: 1 Drum bus | 2 —".
juce::String stripsLine(const orvelle::console::VueConsole& vue)
{
    juce::StringArray strips;
    for (const auto& b : vue.lireBandes())
        strips.add(juce::String(b->numero()) + " " + b->nomPiste());
    return "strips: " + strips.joinIntoString(" | ");
}

int runWindow(int port, double seconds)
{
    prepareBareXServer();
    if (const auto why = missingDisplay("--window"); why.isNotEmpty())
        return fail(why);
    // Declared before the window, whose view keeps a pointer to it, so that it is destroyed last.
    // Listening comes first as well: a port already in use ends the command before any window
    // opens.
    orvelle::console::Pupitre pupitre(port);
    if (! pupitre.ecouter())
        return fail("cannot listen on " + juce::String(loopback) + ":" + juce::String(port));
    pupitre.surEnvoi = [](int numero, const juce::String& id, double brut) {
        std::cout << "regler " << numero << " " << id << " " << brut << std::endl;
    };
    installStopSignals();
    // JUCE gives the desktop's scale to applications it starts itself, not to
    // this one: the window takes it as the plug-in's does.
    juce::Desktop::getInstance().setGlobalScaleFactor(orvelle::theme::echelleBureau());
    ConsoleWindow window(pupitre);
    // In screen pixels, as a test or a script clicks.
    const auto area = (window.vue.getScreenBounds().toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor()).toNearestInt();
    // Goes to stderr, leaving stdout to the strips and the settings sent.
    std::cerr << "quillora: leader on " << loopback << ":" << port << "; window at " << area.getX() << " " << area.getY()
              << " size " << area.getWidth() << " " << area.getHeight() << std::endl;
    // Empty at first, while the line always begins with "strips:", so the first pass prints it
    // even with no member. Later passes print only when a number, a name or the order differs; a
    // moving meter prints nothing.
    juce::String shown;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // A duration of 0 stands for no limit, and END is then not looked at. The conditions are
    // tested once per slice, so a stop takes effect some 10 ms later.
    while (! stopRequested() && ! window.isClosed() && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() < end))
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
        orvelle::theme::transmettreEvenementsX(); // as play does: what Xlib queued during a reply
        const auto line = stripsLine(window.vue);
        if (line != shown)
            std::cout << (shown = line) << std::endl;
    }
    return exitOk;
}

int runLeader(CommandLine& arguments, const juce::String&)
{
    juce::String error;
    const bool json = arguments.takeFlag("--json");
    const bool withWindow = arguments.takeFlag("--window");
    const auto portText = arguments.takeValue("--port", error);
    const auto secondsText = arguments.takeValue("--seconds", error);
    // A bad option and a leftover argument both end here, before any port is opened.
    if (! arguments.positional(error).empty() || error.isNotEmpty())
        return fail(error.isNotEmpty() ? error : "leader takes no file argument", exitUsage);
    const int port = portText ? portText->getIntValue() : orvelle::reseau::portReseau();
    // The digits test refuses "80x", which getIntValue would read as 80; an empty text passes it
    // but reads as 0 and fails the range.
    if (portText && (! portText->containsOnly("0123456789") || port < 1 || port > 65535))
        return fail("--port needs a port number from 1 to 65535", exitUsage);
    const double seconds = secondsText ? secondsText->getDoubleValue() : 0.0;
    // Zero already means "no limit" below, so a given duration must be above it; text that is no
    // number reads as 0 and is refused too.
    if (secondsText && ! (seconds > 0.0))
        return fail("--seconds needs a duration above 0", exitUsage);

    if (withWindow)
        return runWindow(port, seconds);

    Chef chef;
    if (! chef.beginWaitingForSocket(port, loopback))
        return fail("cannot listen on " + juce::String(loopback) + ":" + juce::String(port));
    std::cerr << "quillora: leader on " << loopback << ":" << port << "; " << help << std::endl;

    installStopSignals();
    Console console(chef, json);
    // Shows the empty table at once, as nothing is drawn later without a change or a "list".
    console.show();
    // Created after the console it refers to, and so destroyed before it: a line still queued at
    // the end finds the reader gone and does not reach the console.
    auto reader = std::make_unique<CommandReader>(console);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! stopRequested() && ! reader->quitRequested() && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() < end))
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
        console.showIfChanged();
    }
    return exitOk;
}
} // namespace

const Command leaderCommand {
    "leader",
    "[--port P] [--seconds S] [--json | --window]",
    "a leader of the local link: a live table of members; commands\n"
    "on stdin: list, set N ID VALUE, setn N ID VALUE, quit; or, with\n"
    "--window, the console's window (prints its strips and each setting sent)",
    {},
    PluginUse::none,
    runLeader
};
