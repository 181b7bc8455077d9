// Arbitrary bytes as a text a host hands back for the LV2 plug-in's saved
// state: JUCE's base64 of the plug-in's block, then the control ports' values
// saved beside it. LV2_State_Interface::restore of the built bundle's binary,
// loaded in process as an LV2 host loads it, with a URID map of the host's.
// Then the state is saved again and a block of audio runs. Each input starts
// from the plug-in's own saved state.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr uint32_t frames = 256;
constexpr const char* stateKey = "https://orvelle.fr/plugins/quillora:StateString";
constexpr const char* portValuesKey = "https://orvelle.fr/plugins/quillora:PortValues";

struct UridMap
{
    std::map<std::string, LV2_URID> urids;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& urids = static_cast<UridMap*>(handle)->urids;
        return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
    }
};

// The properties the plug-in stores and retrieves, each a text of a type.
using StateTexts = std::map<LV2_URID, std::pair<LV2_URID, std::string>>;

struct Host
{
    UridMap uridMap;
    LV2_URID_Map mapFeature { &uridMap, UridMap::map };
    LV2_Feature mapEntry { LV2_URID__map, &mapFeature };
    const LV2_Feature* features[2] { &mapEntry, nullptr };
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_State_Interface* state = nullptr;
    LV2_Handle instance = nullptr;
    std::vector<float> in[2], out[2];
    StateTexts initial;
};

Host* host = nullptr;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "fuzz_etat_lv2: %s\n", why);
    std::abort();
}

LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
{
    (*static_cast<StateTexts*>(handle))[key] = { type, std::string(static_cast<const char*>(value), size) };
    return LV2_STATE_SUCCESS;
}

const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& given = *static_cast<const StateTexts*>(handle);
    const auto found = given.find(key);
    if (found == given.end())
        return nullptr;
    *size = found->second.second.size();
    *type = found->second.first;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.second.data();
}

StateTexts saved()
{
    StateTexts texts;
    if (host->state->save(host->instance, store, &texts, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host->features)
        != LV2_STATE_SUCCESS)
        fail("the state was not saved");
    return texts;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host = new Host();
    void* library = dlopen(QUILLORA_FUZZ_LV2_BUNDLE "/libQuillora.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail(dlerror());
    const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    host->descriptor = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
    if (host->descriptor == nullptr)
        fail("no LV2 descriptor in " QUILLORA_FUZZ_LV2_BUNDLE);
    host->instance = host->descriptor->instantiate(host->descriptor, rate, QUILLORA_FUZZ_LV2_BUNDLE "/", host->features);
    host->state = static_cast<const LV2_State_Interface*>(host->descriptor->extension_data(LV2_STATE__interface));
    if (host->instance == nullptr || host->state == nullptr)
        fail("the plug-in did not start");
    for (uint32_t port = 0; port < 2; ++port)
    {
        host->in[port].assign(frames, 0.0f);
        host->out[port].assign(frames, 0.0f);
        for (uint32_t i = 0; i < frames; ++i)
            host->in[port][i] = 0.9f * static_cast<float>(std::sin(0.0577 * i));
        host->descriptor->connect_port(host->instance, port, host->in[port].data());
        host->descriptor->connect_port(host->instance, port + 2, host->out[port].data());
    }
    host->descriptor->activate(host->instance);
    host->initial = saved();
    for (const auto* key : { stateKey, portValuesKey })
        if (host->initial.count(UridMap::map(&host->uridMap, key)) == 0)
            fail("the plug-in saved no state text or no port values");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& h = *host;
    for (const auto* key : { stateKey, portValuesKey })
    {
        h.state->restore(h.instance, retrieve, &h.initial, 0, h.features);
        auto given = h.initial;
        given[UridMap::map(&h.uridMap, key)].second.assign(reinterpret_cast<const char*>(data), size);
        h.state->restore(h.instance, retrieve, &given, 0, h.features);

        const auto resaved = saved();
        const auto text = resaved.find(UridMap::map(&h.uridMap, stateKey));
        if (text == resaved.end() || text->second.second.empty())
            __builtin_trap(); // whatever was loaded, the state can be saved again

        h.descriptor->run(h.instance, frames);
        for (const auto& channel : h.out)
            for (const float sample : channel)
                if (! std::isfinite(sample))
                    __builtin_trap();
    }
    return 0;
}
