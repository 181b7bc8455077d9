#pragma once

// An LV2 plug-in's library as a host loads it, and an instance made without
// any host feature (a host may pass no feature list at all, as lv2apply does),
// its stereo audio ports connected and activated. Its other ports are the
// caller's to connect.
#include <juce_audio_basics/juce_audio_basics.h>

#include <lv2/core/lv2.h>

#include <dlfcn.h>

class BareLv2Instance
{
public:
    // The buffers must outlive the instance: its ports point into them.
    BareLv2Instance(const juce::File& bundle, const char* libraryName, double rate, juce::AudioBuffer<float>& input,
                    juce::AudioBuffer<float>& output)
    {
        library = dlopen(bundle.getChildFile(libraryName).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            error = dlerror();
            return;
        }
        const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        descriptor = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
        if (descriptor == nullptr)
        {
            error = "no lv2_descriptor";
            return;
        }
        const auto bundlePath = bundle.getFullPathName() + "/";
        instance = descriptor->instantiate(descriptor, rate, bundlePath.toRawUTF8(), nullptr);
        if (instance == nullptr)
        {
            error = "instantiate failed";
            return;
        }
        constexpr uint32_t channels = 2;
        for (uint32_t port = 0; port < channels; ++port)
        {
            connect(port, input.getWritePointer(static_cast<int>(port)));
            connect(port + channels, output.getWritePointer(static_cast<int>(port)));
        }
        descriptor->activate(instance);
    }

    ~BareLv2Instance()
    {
        if (instance != nullptr)
        {
            descriptor->deactivate(instance);
            descriptor->cleanup(instance);
        }
        if (library != nullptr)
            dlclose(library);
    }

    bool loaded() const { return instance != nullptr; }
    void connect(uint32_t port, void* data) const { descriptor->connect_port(instance, port, data); }
    void run(uint32_t frames) const { descriptor->run(instance, frames); }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    juce::String error; // why it did not load

    JUCE_DECLARE_NON_COPYABLE(BareLv2Instance)
};
