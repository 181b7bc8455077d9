# Debian's JUCE 7.0.5 LV2 client, mended where LV2 hosts and validators find it wrong.
set(lv2_client LV2/juce_LV2_Client.cpp)
quillora_read_juce(juce_audio_plugin_client ${lv2_client} client)

# 1. Hosts that give no URID map, options or bounded block length (lv2apply
#    gives none, not even a feature list) could not instantiate it: the
#    plug-in maps URIs itself and prepares for a block size of its own.
quillora_mend(client ${lv2_client}
[=[
    for (auto feature = features; *feature != nullptr; ++feature)
]=] [=[
    // Quillora: a host may pass no feature list at all.
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
]=])

quillora_mend(client ${lv2_client}
[=[
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
]=] [=[
// Quillora: the URIDs of the instances whose host maps none. Only
// instantiation maps URIs, so the lock never meets the audio thread.
static const LV2_URID_Map& fallbackUridMap()
{
    struct Table
    {
        std::mutex lock;
        std::map<std::string, LV2_URID> urids;
    };

    static Table table;
    static const LV2_URID_Map map { &table, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& t = *static_cast<Table*> (handle);
        const std::lock_guard<std::mutex> guard (t.lock);
        return t.urids.emplace (uri, (LV2_URID) t.urids.size() + 1).first->second;
    } };

    return map;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
]=])

quillora_mend(client ${lv2_client}
[=[
            const auto* mapFeature = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);

            if (mapFeature == nullptr)
            {
                // The host doesn't provide the 'urid map' feature
                jassertfalse;
                return nullptr;
            }

            const auto boundedBlockLength = hasFeature (features, LV2_BUF_SIZE__boundedBlockLength);

            if (! boundedBlockLength)
            {
                // The host doesn't provide the 'bounded block length' feature
                jassertfalse;
                return nullptr;
            }

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

            if (options == nullptr)
            {
                // The host doesn't provide the 'options' feature
                jassertfalse;
                return nullptr;
            }

            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));

            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }

            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };
]=] [=[
            // Quillora: every feature is optional. Without a maximum block
            // length, the plug-in prepares for blocks as large as hosts use;
            // a larger block still plays, its buffer grown once.
            constexpr int64_t usualBlockSize = 8192, largestPreparedBlockSize = 65536;
            const auto* mapFeature = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);

            if (mapFeature == nullptr)
                mapFeature = &fallbackUridMap();

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = options != nullptr
                                 ? parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid))
                                 : Optional<int64_t>();

            return new LV2PluginInstance { sampleRate,
                                           jlimit<int64_t> (1, largestPreparedBlockSize, blockSize.orFallback (usualBlockSize)),
                                           pathToBundle,
                                           *mapFeature };
]=])

quillora_mend(client ${lv2_client}
[=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n"
              "\tlv2:requiredFeature\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n";
]=] [=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ,\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n";
]=])

# 2. The atom ports were required: lv2apply and other hosts that connect
#    audio and control ports only refused the plug-in. An unconnected output
#    port now receives nothing.
set(optional_port [=[
              "\t\tlv2:portProperty lv2:connectionOptional ;\n" // Quillora: optional
]=])
foreach(atom_port IN ITEMS In Out)
    string(REPLACE "PORT" "${atom_port}" name_line [=[
              "\t\tlv2:name \"PORT\" ;\n"
]=])
    quillora_mend(client ${lv2_client} "${name_line}" "${name_line}${optional_port}")
endforeach()

quillora_mend(client ${lv2_client}
[=[
        forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);
]=] [=[
        // Quillora: the atom output port is optional; unconnected, its messages go nowhere.
        if (outputData == nullptr)
            forge.setBuffer (unconnectedOutput.data(), unconnectedOutput.size());
        else
            forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);
]=])

quillora_mend(client ${lv2_client}
[=[
    LV2_Atom_Sequence* outputData = nullptr;
]=] [=[
    LV2_Atom_Sequence* outputData = nullptr;
    alignas (LV2_Atom_Sequence) std::array<char, 16384> unconnectedOutput {};
]=])

# 3. A saved state's text announces its byte count, which JUCE allocates as
#    told: a damaged session claiming gigabytes took the host down.
quillora_mend(client ${lv2_client}
[=[
        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
]=] [=[
        String text (static_cast<const char*> (data), (size_t) size);
        // Quillora: six bits a character, so never more bytes than the text holds.
        const auto announcedBytes = text.upToFirstOccurrenceOf (".", false, false).getIntValue();
        const auto encodedCharacters = (int64) text.fromFirstOccurrenceOf (".", false, false).length();

        if (announcedBytes < 0 || announcedBytes > encodedCharacters * 6 / 8 + 1)
            return LV2_STATE_ERR_UNKNOWN;

        MemoryBlock block;
        block.fromBase64Encoding (text);
]=])

# 4. The Turtle that sord_validate rejected, and the class that hosts file the
#    plug-in under (compressor, a kind of dynamics).
quillora_mend(client ${lv2_client}
[=[
             #else
              "lv2:Plugin"
             #endif
]=] [=[
             #else
              "lv2:CompressorPlugin , doap:Project" // Quillora: doap:name belongs to a project
             #endif
]=])

# The UI listed a feature as extension data and extension data as a feature.
quillora_mend(client ${lv2_client}
[=[
              "\t\topts:interface ,\n"
              "\t\tui:noUserResize ,\n" // resize and noUserResize are always present in the extension data array
              "\t\tui:resize ;\n"
]=] [=[
              "\t\topts:interface ,\n"
              "\t\tui:resize ;\n" // Quillora: ui:noUserResize is a feature, not extension data
]=])

quillora_mend(client ${lv2_client}
[=[
              "\t\t" << resizeFeatureString << " ,\n"
              "\t\topts:interface ,\n"
              "\t\topts:options ;\n\n"
]=] [=[
              "\t\t" << resizeFeatureString << " ,\n"
              "\t\topts:options ;\n\n" // Quillora: opts:interface is extension data, listed above
]=])

# The maintainer's address was written as a path inside the bundle.
quillora_mend(client ${lv2_client}
[=[
              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"
]=] [=[
              "\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n" // Quillora: a mail URI
]=])

# A single program is no list of presets (as in the VST3), and its preset
# named a state property that no schema defines.
quillora_mend(client ${lv2_client}
[=[
        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)
]=] [=[
        // Quillora: no preset for a single program.
        for (auto i = 0, end = proc.getNumPrograms() > 1 ? proc.getNumPrograms() : 0; i < end; ++i)
]=])

# 5. A choice's scale points were written at normalised values (0 … 1) beside
#    its plain range (0 … n − 1): a host selecting "10:1" sent a value that
#    selected another choice.
quillora_mend(client ${lv2_client}
[=[
                    const auto text = param.getText (value, 1024);

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\trdfs:label \"" << text << "\" ;\n"
                          "\t\trdf:value " << value << " ;\n"
]=] [=[
                    const auto text = param.getText (value, 1024);
                    // Quillora: the point at the plain value that selects it.
                    const auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param);
                    const auto plainValue = ranged != nullptr ? ranged->convertFrom0to1 (value) : value;

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\trdfs:label \"" << text << "\" ;\n"
                          "\t\trdf:value " << plainValue << " ;\n"
]=])

quillora_write_mended(juce_audio_plugin_client ${lv2_client} "${client}" juce_audio_plugin_client_LV2)
