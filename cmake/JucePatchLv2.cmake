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
#    plug-in under: each plug-in target defines QUILLORA_LV2_CLASS (the
#    compressor's is lv2:CompressorPlugin, a kind of dynamics).
quillora_mend(client ${lv2_client}
[=[
             #else
              "lv2:Plugin"
             #endif
]=] [=[
             #else
              QUILLORA_LV2_CLASS " , doap:Project" // Quillora: doap:name belongs to a project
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

# 5. The parameters were LV2 patch parameters, set through atom messages:
#    lv2apply and Audacity set only control ports, so their settings were
#    ignored. Each parameter is now an input control port after JUCE's ports
#    (their indices unchanged), in host order, and no longer a patch parameter
#    (hosts that list both would show it twice). A choice's scale points sit at
#    the plain values that select them.
quillora_mend(client ${lv2_client}
[=[
    int getPortIndexFor (PortKind p) const noexcept { return getMaxAudioPortIndex() + (int) p; }
]=] [=[
    int getPortIndexFor (PortKind p) const noexcept { return getMaxAudioPortIndex() + (int) p; }

    // Quillora: the parameters' control ports follow the last of JUCE's ports.
    int getPortIndexForParameter (int parameterIndex) const noexcept
    {
        return getPortIndexFor (PortKind::enabledInput) + 1 + parameterIndex;
    }
]=])

quillora_mend(client ${lv2_client}
[=[
        const auto parameterVisitor = [&] (const String& symbol,
                                           const AudioProcessorParameter& param)
        {
            os << "plug:" << ParameterStorage::getIri (param) << "\n"
                  "\ta lv2:Parameter ;\n"
                  "\trdfs:label \"" << param.getName (1024) << "\" ;\n";

            if (symbol.isNotEmpty())
                os << "\tpg:group plug:" << symbol << " ;\n";

            os << "\trdfs:range atom:Float ;\n";

            if (auto* rangedParam = dynamic_cast<const RangedAudioParameter*> (&param))
            {
                os << "\tlv2:default " << rangedParam->convertFrom0to1 (rangedParam->getDefaultValue()) << " ;\n"
                      "\tlv2:minimum " << rangedParam->getNormalisableRange().start << " ;\n"
                      "\tlv2:maximum " << rangedParam->getNormalisableRange().end;
            }
            else
            {
                os << "\tlv2:default " << param.getDefaultValue() << " ;\n"
                      "\tlv2:minimum 0.0 ;\n"
                      "\tlv2:maximum 1.0";
            }

            // Avoid writing out loads of scale points for parameters with lots of steps
            constexpr auto stepLimit = 1000;
            const auto numSteps = param.getNumSteps();

            if (param.isDiscrete() && 2 <= numSteps && numSteps < stepLimit)
            {
                os << "\t ;\n"
                      "\tlv2:portProperty lv2:enumeration " << (param.isBoolean() ? ", lv2:toggled " : "") << ";\n"
                      "\tlv2:scalePoint ";

                const auto maxIndex = numSteps - 1;

                for (int i = 0; i < numSteps; ++i)
                {
                    const auto value = (float) i / (float) maxIndex;
                    const auto text = param.getText (value, 1024);

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\trdfs:label \"" << text << "\" ;\n"
                          "\t\trdf:value " << value << " ;\n"
                          "\t]";
                }
            }

            os << " .\n\n";
        };

        visitAllParameters (groupsAndSymbols, parameterVisitor);
]=] [=[
        // Quillora: the parameters are control ports, written with the other ports.
]=])

quillora_mend(client ${lv2_client}
[=[
        if (legacyParameters.size() != 0)
        {
            for (const auto header : { "writable", "readable" })
            {
                os << "\tpatch:" << header;

                bool isFirst = true;

                for (const auto* param : legacyParameters)
                {
                    os << (isFirst ? "" : " ,") << "\n\t\tplug:" << ParameterStorage::getIri (*param);
                    isFirst = false;
                }

                os << " ;\n";
            }
        }

]=] "")

quillora_mend(client ${lv2_client}
[=[
              "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
              "\t] ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";
]=] [=[
              "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
              "\t]";

        writeParameterPorts (os, legacyParameters, indices); // Quillora

        os << " ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";
]=])

quillora_mend(client ${lv2_client}
[=[
    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
]=] [=[
    // Quillora: each parameter as an input control port at its plain values; a
    // choice as an enumeration whose labels sit at the values that select them.
    static void writeParameterPorts (OutputStream& os, const LegacyAudioParametersWrapper& parameters, const PortIndices& indices)
    {
        constexpr auto stepLimit = 1000; // as JUCE: no list of a thousand points

        for (const auto* param : parameters)
        {
            os << " , [\n"
                  "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                  "\t\tlv2:index " << indices.getPortIndexForParameter (param->getParameterIndex()) << " ;\n"
                  "\t\tlv2:symbol \"" << ParameterStorage::getIri (*param) << "\" ;\n"
                  "\t\tlv2:name \"" << param->getName (1024) << "\" ;\n"
                  "\t\tlv2:default " << plainParameterValue (*param, param->getDefaultValue()) << " ;\n"
                  "\t\tlv2:minimum " << plainParameterValue (*param, 0.0f) << " ;\n"
                  "\t\tlv2:maximum " << plainParameterValue (*param, 1.0f) << " ;\n";

            const auto numSteps = param->getNumSteps();

            if (param->isDiscrete() && 2 <= numSteps && numSteps < stepLimit)
            {
                os << "\t\tlv2:portProperty lv2:integer , lv2:enumeration" << (param->isBoolean() ? " , lv2:toggled" : "") << " ;\n"
                      "\t\tlv2:scalePoint ";

                for (int i = 0; i < numSteps; ++i)
                {
                    const auto value = (float) i / (float) (numSteps - 1);

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\t\trdfs:label \"" << param->getText (value, 1024) << "\" ;\n"
                          "\t\t\trdf:value " << plainParameterValue (*param, value) << " ;\n"
                          "\t\t]";
                }

                os << " ;\n";
            }

            os << "\t]";
        }
    }

    static Result writeDspTtl (AudioProcessor& proc, const File& libraryPath)
]=])

# The processor applies a control port's value when the port changes: a host
# that leaves a port at its default overwrites nothing. The port values that a
# host restores right after a saved state (lilv does, so jalv and JUCE's own
# hosting do) may be older than the state: the plug-in saves the ports' values
# beside its state and takes those values as no change, while a value the host
# sets after the restore still applies. Values the window itself sent the host
# come back as no change too.
quillora_mend(client ${lv2_client}
[=[
class LV2PluginInstance : private AudioProcessorListener
{
]=] [=[
// Quillora: a parameter's value in its own units (the control ports' values), and back.
static float plainParameterValue (const AudioProcessorParameter& param, float normalised)
{
    const auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param);
    return ranged != nullptr ? ranged->convertFrom0to1 (normalised) : normalised;
}

static float normalisedParameterValue (const AudioProcessorParameter& param, float plain)
{
    const auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param);
    return ranged != nullptr ? ranged->convertTo0to1 (plain) : plain;
}

// Quillora: the parameters' input control ports, read on the audio thread.
class ParameterPorts
{
public:
    ParameterPorts (AudioProcessor& proc, const PortIndices& indices)
        : parameters (proc, false),
          firstPort ((uint32_t) indices.getPortIndexForParameter (0)),
          ports ((size_t) parameters.getNumParameters())
    {
        for (size_t i = 0; i < ports.size(); ++i)
        {
            ports[i].seen = plainValue (i);
            ports[i].fromHost = ports[i].seen;
        }
    }

    // False for a port that is not a parameter's.
    bool connect (uint32_t port, void* data)
    {
        if (port < firstPort || port - firstPort >= ports.size())
            return false;

        ports[port - firstPort].data = static_cast<const float*> (data);
        return true;
    }

    // The ports' values as the host has them, saved beside the state: the
    // host restores them with it, right after the state.
    String portValuesText() const
    {
        StringArray values;

        for (const auto& port : ports)
            values.add (String (port.data != nullptr ? *port.data : port.seen));

        return values.joinIntoString (" ");
    }

    // After a state restore, the next port values equal to those saved beside
    // it (all of them, for a state saved without them) are no change.
    void stateRestored (const String& savedPortValues)
    {
        const auto values = StringArray::fromTokens (savedPortValues, " ", "");

        for (size_t i = 0; i < ports.size(); ++i)
            ports[i].restoredValue = (size_t) values.size() == ports.size() ? values[(int) i].getFloatValue() : noValue;

        restored = true;
    }

    // Before each block: the parameters whose ports changed take their values.
    void apply() noexcept
    {
        const auto afterRestore = restored.exchange (false);

        for (size_t i = 0; i < ports.size(); ++i)
        {
            auto& port = ports[i];

            if (port.data == nullptr || *port.data == port.seen)
                continue;

            port.seen = *port.data;

            if (afterRestore && port.wasRestored())
                continue;

            // The host returns what the window told it, and holds it from now on: a later
            // return to the value it held before (an Auto undone) is news to the host.
            if (port.sentByUi.holds (port.seen))
            {
                port.fromHost = port.seen;
                continue;
            }

            auto* param = parameters.getParamForIndex ((int) i);
            const auto normalised = normalisedParameterValue (*param, port.seen);

            if (normalised != param->getValue())
                param->setValueNotifyingHost (normalised);

            port.fromHost = plainValue (i);
        }
    }

    size_t size() const noexcept { return ports.size(); }
    uint32_t portIndex (size_t index) const noexcept { return firstPort + (uint32_t) index; }

    float plainValue (size_t index) const
    {
        const auto& param = *parameters.getParamForIndex ((int) index);
        return plainParameterValue (param, param.getValue());
    }

    // The value the parameter took from its port, which the host already has.
    bool cameFromHost (size_t index, float plain) const noexcept { return ports[index].fromHost.load() == plain; }

    // The window tells the host this value: the host will send it back.
    void sentByUi (size_t index, float plain) noexcept { ports[index].sentByUi.add (plain); }

private:
    static constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

    // The last values the window sent: a host may return an older one after a newer was sent.
    struct RecentValues
    {
        static constexpr size_t count = 4;

        void add (float value) noexcept { values[next.fetch_add (1) % count] = value; }

        bool holds (float value) const noexcept
        {
            return std::any_of (values.begin(), values.end(), [value] (const auto& v) { return v.load() == value; });
        }

        std::array<std::atomic<float>, count> values { noValue, noValue, noValue, noValue };
        std::atomic<size_t> next { 0 };
    };

    struct Port
    {
        // Hosts write the values they saved as text: equal within their precision.
        bool wasRestored() const noexcept
        {
            constexpr auto savedPrecision = 1.0e-4f;
            return std::isnan (restoredValue) || std::abs (seen - restoredValue) <= savedPrecision * jmax (1.0f, std::abs (restoredValue));
        }

        const float* data = nullptr;
        float seen = 0.0f;
        float restoredValue = noValue;
        std::atomic<float> fromHost { 0.0f };
        RecentValues sentByUi;
    };

    const LegacyAudioParametersWrapper parameters;
    const uint32_t firstPort;
    std::vector<Port> ports;
    std::atomic<bool> restored { false };
};

class LV2PluginInstance : private AudioProcessorListener
{
]=])

quillora_mend(client ${lv2_client}
[=[
    void connect (uint32_t port, void* data)
    {
        ports.connect ((int) port, data);
    }
]=] [=[
    void connect (uint32_t port, void* data)
    {
        if (! parameterPorts.connect (port, data)) // Quillora
            ports.connect ((int) port, data);
    }

    ParameterPorts& getParameterPorts() noexcept { return parameterPorts; } // Quillora
]=])

quillora_mend(client ${lv2_client}
[=[
        processor->setNonRealtime (ports.isFreeWheeling());
]=] [=[
        parameterPorts.apply(); // Quillora
        processor->setNonRealtime (ports.isFreeWheeling());
]=])

quillora_mend(client ${lv2_client}
[=[
                               LV2_State_Handle handle,
                               uint32_t,
                               const LV2_Feature* const*)
    {
        size_t size = 0;
]=] [=[
                               LV2_State_Handle handle,
                               uint32_t,
                               const LV2_Feature* const*)
    {
        parameterPorts.stateRestored (retrievePortValues (retrieveFn, handle)); // Quillora
        size_t size = 0;
]=])

quillora_mend(client ${lv2_client}
[=[
    Ports ports { mapFeature,
                  processor->getTotalNumInputChannels(),
                  processor->getTotalNumOutputChannels() };
]=] [=[
    Ports ports { mapFeature,
                  processor->getTotalNumInputChannels(),
                  processor->getTotalNumOutputChannels() };
    ParameterPorts parameterPorts { *processor, ports.indices }; // Quillora
    const LV2_URID portValuesUrid = map (String (JucePlugin_LV2URI) + uriSeparator + "PortValues"); // Quillora
]=])

quillora_mend(client ${lv2_client}
[=[
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        return LV2_STATE_SUCCESS;
    }
]=] [=[
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        // Quillora: the ports' values, which the host saves beside the state.
        const auto portValues = parameterPorts.portValuesText();
        storeFn (handle,
                 portValuesUrid,
                 portValues.toRawUTF8(),
                 portValues.getNumBytesAsUTF8() + 1,
                 mLV2_ATOM__String,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        return LV2_STATE_SUCCESS;
    }

    // Quillora: the ports' values saved beside the state, if they read.
    String retrievePortValues (LV2_State_Retrieve_Function retrieveFn, LV2_State_Handle handle)
    {
        constexpr size_t largestText = 4096;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* text = retrieveFn (handle, portValuesUrid, &size, &type, &flags);

        if (text == nullptr || type != mLV2_ATOM__String || size > largestText)
            return {};

        // The plug-in writes numbers and spaces only: any other text is no record.
        const auto* chars = static_cast<const char*> (text);
        const auto length = (size_t) (std::find (chars, chars + size, '\0') - chars);
        const auto isNumberText = [] (char c) { return std::strchr ("0123456789+-.eE ", c) != nullptr; };

        if (! std::all_of (chars, chars + length, isNumberText))
            return {};

        return String (chars, length);
    }
]=])

# A parameter change no longer goes out as a patch:Set message for a patch
# parameter that no longer exists.
quillora_mend(client ${lv2_client}
[=[
        parameters.forEachChangedParameter ([&] (const AudioProcessorParameter& param,
                                                 LV2_URID paramUrid,
                                                 const ParameterStorage::Options& options)
        {
            const auto sendTouched = [&] (bool state)
            {
                // TODO Implement begin/end change gesture support once it's supported by LV2
                ignoreUnused (state);
            };

            if (options.gestureBegin)
                sendTouched (true);

            if (options.parameterValue)
            {
                lv2_atom_forge_frame_time (forge, 0);

                lv2_shared::ObjectFrame object { forge, (uint32_t) 0, patchSetHelper.mLV2_PATCH__Set };

                lv2_atom_forge_key (forge, patchSetHelper.mLV2_PATCH__property);
                lv2_atom_forge_urid (forge, paramUrid);

                lv2_atom_forge_key (forge, patchSetHelper.mLV2_PATCH__value);
                lv2_atom_forge_float (forge, [&]
                {
                    if (auto* rangedParam = dynamic_cast<const RangedAudioParameter*> (&param))
                        return rangedParam->convertFrom0to1 (rangedParam->getValue());

                    return param.getValue();
                }());
            }

            if (options.gestureEnd)
                sendTouched (false);
        });

]=] "")

# 6. JUCE's window edits the processor directly (instance access), so a host
#    never learnt the values set there: the window now tells the host each
#    value it sets, and the host's controls and saved port values follow.
quillora_mend(client ${lv2_client}
[=[
class LV2UIInstance : private Component,
                      private ComponentListener
]=] [=[
class LV2UIInstance : private Component,
                      private ComponentListener,
                      private Timer // Quillora
]=])

quillora_mend(client ${lv2_client}
[=[
        editor->setScaleFactor (getScaleFactor());
        requestResize();
    }

    ~LV2UIInstance() override
    {
        plugin->editorBeingDeleted (editor.get());
    }
]=] [=[
        editor->setScaleFactor (getScaleFactor());
        requestResize();

        // Quillora: the host is told what changes from now on.
        auto& parameterPorts = plugin->getParameterPorts();

        for (size_t i = 0; i < parameterPorts.size(); ++i)
            valuesTold.push_back (parameterPorts.plainValue (i));

        startTimer (tellHostIntervalMs);
    }

    ~LV2UIInstance() override
    {
        stopTimer(); // Quillora
        plugin->editorBeingDeleted (editor.get());
    }

    // Quillora: the values set here (knobs, Auto, the link), and no value that came from the host.
    void timerCallback() override
    {
        auto& parameterPorts = plugin->getParameterPorts();

        for (size_t i = 0; i < valuesTold.size(); ++i)
        {
            auto value = parameterPorts.plainValue (i);

            if (value == valuesTold[i])
                continue;

            valuesTold[i] = value;

            if (parameterPorts.cameFromHost (i, value) || writeFunction == nullptr)
                continue;

            parameterPorts.sentByUi (i, value);
            write (parameterPorts.portIndex (i), sizeof (float), 0, &value);
        }
    }
]=])

quillora_mend(client ${lv2_client}
[=[
    std::unique_ptr<AudioProcessorEditor> editor;
    bool hostRequestedResize = false;
]=] [=[
    std::unique_ptr<AudioProcessorEditor> editor;
    bool hostRequestedResize = false;
    static constexpr int tellHostIntervalMs = 40; // Quillora
    std::vector<float> valuesTold; // Quillora
]=])

quillora_write_mended(juce_audio_plugin_client ${lv2_client} "${client}" juce_audio_plugin_client_LV2)
