#include "tools/audio/WavFiles.h"

std::optional<AudioFile> readWav(const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read " + file.getFullPathName() + ": no such file";
        return std::nullopt;
    }
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read " + file.getFullPathName();
        return std::nullopt;
    }
    return readWav(std::move(stream), file.getFullPathName(), error);
}

namespace
{
// What the chunk headers of a RIFF file say, checked against its size.
struct Chunks
{
    bool fit = true;             // every chunk but the audio lies within the file
    juce::int64 audioBytes = 0;  // the bytes of the first audio chunk that the file holds
    int channels = 0;            // the most any format chunk claims
    std::vector<juce::int64> xmlTypes; // where the XML metadata chunks' types are
};

// The file as JUCE's reader sees it, with its XML metadata chunks ("iXML",
// "axml") renamed "JUNK", which the reader skips: it would parse their text
// with JUCE's XML parser, which recurses once per nesting level and reads past
// invalid UTF-8. The command-line host uses no metadata.
class XmlChunksSkipped : public juce::InputStream
{
public:
    XmlChunksSkipped(std::unique_ptr<juce::InputStream> file, std::vector<juce::int64> xmlTypes)
        : source(std::move(file)), renamed(std::move(xmlTypes))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int bytes) override
    {
        constexpr const char* skippedType = "JUNK";
        constexpr int typeBytes = 4;
        const auto start = source->getPosition();
        const int n = source->read(destination, bytes);
        for (const auto type : renamed)
            for (int i = 0; i < typeBytes; ++i)
                if (type + i >= start && type + i < start + n)
                    static_cast<char*>(destination)[type + i - start] = skippedType[i];
        return n;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> renamed;
};

// JUCE's WAV reader allocates what a metadata chunk's header claims, up to
// 4 GB for a few bytes of file, so such a file is refused. The audio may run
// past the end of a truncated file: only what is there is read.
Chunks scanChunks(juce::InputStream& stream)
{
    constexpr juce::int64 riffHeaderBytes = 12;
    constexpr juce::int64 chunkHeaderBytes = 8;
    const auto audioType = static_cast<int>(juce::ByteOrder::littleEndianInt("data"));
    const auto formatType = static_cast<int>(juce::ByteOrder::littleEndianInt("fmt "));
    constexpr juce::int64 formatTagBytes = 2;
    const auto xmlTypes = { static_cast<int>(juce::ByteOrder::littleEndianInt("iXML")),
                            static_cast<int>(juce::ByteOrder::littleEndianInt("axml")) };
    const auto start = stream.getPosition();
    const auto end = stream.getTotalLength();
    Chunks chunks;
    bool audioFound = false;
    for (auto position = start + riffHeaderBytes; chunks.fit && position + chunkHeaderBytes <= end;)
    {
        stream.setPosition(position);
        const auto type = stream.readInt();
        const auto length = static_cast<juce::int64>(static_cast<juce::uint32>(stream.readInt()));
        const auto body = position + chunkHeaderBytes;
        if (std::find(xmlTypes.begin(), xmlTypes.end(), type) != xmlTypes.end())
            chunks.xmlTypes.push_back(position);
        // JUCE's reader takes every format chunk in turn, so each one counts.
        if (type == formatType && body + formatTagBytes + 2 <= end)
        {
            stream.setPosition(body + formatTagBytes);
            chunks.channels = std::max(chunks.channels, static_cast<int>(static_cast<juce::uint16>(stream.readShort())));
        }
        if (type == audioType && ! audioFound)
        {
            audioFound = true;
            chunks.audioBytes = std::min(length, end - body);
        }
        // The pad byte after an odd length counts: JUCE reads a list chunk
        // until its padded end, and would wait forever for a missing one.
        const auto paddedEnd = body + length + (length & 1);
        chunks.fit = type == audioType || paddedEnd <= end;
        position = paddedEnd;
    }
    stream.setPosition(start);
    return chunks;
}


juce::String unsupportedChannels(const juce::String& name, int channels)
{
    return "unsupported channel count in " + name + " (" + juce::String(channels) + "); use mono or stereo";
}
} // namespace

std::optional<AudioFile> readWav(std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                                 juce::String& error)
{
    const auto chunks = scanChunks(*stream);
    if (! chunks.fit)
    {
        error = "cannot read " + name + ": damaged WAV file (a chunk runs past its end)";
        return std::nullopt;
    }
    // Refused before JUCE's reader, which builds a channel layout as long as
    // the header claims and runs past its speaker types on the way.
    if (chunks.channels > 2)
    {
        error = unsupportedChannels(name, chunks.channels);
        return std::nullopt;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new XmlChunksSkipped(std::move(stream), chunks.xmlTypes), true));
    if (reader == nullptr)
    {
        error = "cannot read " + name + ": not a WAV file";
        return std::nullopt;
    }

    const auto bits = reader->bitsPerSample;
    const bool supportedEncoding = reader->usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24);
    if (! supportedEncoding)
    {
        error = "unsupported WAV encoding in " + name + " (" + juce::String(bits) + "-bit "
                + (reader->usesFloatingPointData ? "float" : "PCM") + "); use 16/24-bit PCM or 32-bit float";
        return std::nullopt;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = unsupportedChannels(name, static_cast<int>(reader->numChannels));
        return std::nullopt;
    }
    // A damaged header may claim more samples than the file holds.
    const auto bytesPerFrame = static_cast<juce::int64>(reader->numChannels * bits / 8);
    const auto length = std::min(reader->lengthInSamples, chunks.audioBytes / bytesPerFrame);
    if (length > std::numeric_limits<int>::max())
    {
        error = name + " is too long";
        return std::nullopt;
    }

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(length));
    if (! reader->read(&audio.samples, 0, static_cast<int>(length), 0, true, true))
    {
        error = "cannot read the samples of " + name;
        return std::nullopt;
    }
    return audio;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error)
{
    constexpr int floatBits = 32;
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(samples.getNumChannels()), floatBits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV to " + file.getFullPathName();
        return false;
    }
    stream.release(); // now owned by the writer
    if (! writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
    {
        error = "cannot write the samples to " + file.getFullPathName();
        return false;
    }
    return true;
}
