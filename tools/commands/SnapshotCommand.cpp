// Renders the plug-in's window to a PNG without a display: the window layer
// paints a fresh instance's editor into an image.
#include "tools/commands/Commands.h"

#include "editor/Instantane.h"

#include <iostream>

namespace
{
// An empty result means either no --theme or a bad one; only error tells them apart, so the caller
// must test error. True stands for dark.
std::optional<bool> readTheme(const std::optional<juce::String>& text, juce::String& error)
{
    if (! text)
        return std::nullopt;
    if (*text == "dark" || *text == "light")
        return *text == "dark";
    error = "--theme needs dark or light";
    return std::nullopt;
}

int runSnapshot(CommandLine& arguments, const juce::String&)
{
    juce::String error;
    const auto themeText = arguments.takeValue("--theme", error);
    const auto scaleText = arguments.takeValue("--scale", error);
    const auto files = arguments.positional(error);
    const auto dark = readTheme(themeText, error);
    // Compares the text itself, so "2.0" is refused and getFloatValue below can only yield 1 or 2.
    if (scaleText && *scaleText != "1" && *scaleText != "2")
        error = "--scale needs 1 or 2";
    // One test covers the option reads, the theme and the scale, before anything is drawn or
    // deleted.
    if (error.isNotEmpty())
        return fail(error, exitUsage);
    if (files.size() != 1)
        return fail("snapshot needs OUT.png", exitUsage);
    const float scale = scaleText ? scaleText->getFloatValue() : 1.0f;

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(files[0]);
    const auto image = instantaneFenetre(dark, scale);

    // Without this, a new picture would land behind the bytes of an existing file, and readers
    // would still find the old one first.
    out.deleteFile(); // JUCE's file streams append
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream(image, stream))
        return fail("cannot write " + out.getFullPathName());
    std::cout << out.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << std::endl;
    return exitOk;
}
} // namespace

// With PluginUse::none the usage leaves out --plugin, and runSnapshot ignores the path it is
// passed.
const Command snapshotCommand {
    "snapshot",
    "OUT.png [--theme dark|light] [--scale 1|2]",
    "a picture of the plug-in's window (the system's theme and\n"
    "980 x 503 pixels unless told), made without a display",
    {},
    PluginUse::none,
    runSnapshot
};
