// Loads the built LV2 bundle through lilv, as LV2 hosts do, and reads what the plug-in tells the
// host on its notification port: LV2 hosts keep their own copy of every parameter value and
// learn a value only from the plug-in's patch:Set messages, so the plug-in has to tell every value
// when it starts, after a state restore and after a preset. It also counts the allocations made
// on the host's audio thread inside the plug-in's run function: this program replaces the malloc
// family (which operator new uses too) with counting forms that pass on to the C library's.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The allocations of the calling thread while it counts (initial-exec TLS: read inside malloc, so
// reading it must never allocate).
namespace
{
thread_local __attribute__ ((tls_model ("initial-exec"))) bool countingHere = false;
thread_local __attribute__ ((tls_model ("initial-exec"))) long long allocationsHere = 0;

void countAllocation() noexcept
{
    if (countingHere)
        ++allocationsHere;
}

/** Counts the calling thread's allocations from construction until stop(). */
class AllocationCount
{
public:
    AllocationCount()
    {
        allocationsHere = 0;
        countingHere = true;
    }

    ~AllocationCount() { stop(); }

    long long stop()
    {
        countingHere = false;
        return allocationsHere;
    }
};
} // namespace

extern "C"
{
void* __libc_malloc (std::size_t);
void __libc_free (void*);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void free (void* p)
{
    __libc_free (p);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12;   // ENOMEM
    *result = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* valloc (std::size_t size)
{
    countAllocation();
    return __libc_memalign (4096, size);
}
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockSize = 256;
constexpr std::uint32_t atomCapacity = 1 << 16;
constexpr int numParameters = 27;

/** The host's URI map, with the unmapping that lilv's state functions use. */
class UridMap
{
public:
    UridMap()
    {
        mapFeatureData = { this, [] (LV2_URID_Map_Handle h, char const* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        unmapFeatureData = { this,
                             [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); } };
    }

    LV2_URID map (char const* uri)
    {
        auto const found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.push_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    char const* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** One world with only the built bundle in it, and a private home for the plug-in's settings. */
class Lv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char folder[] = "/tmp/velmo-lv2-events-XXXXXX";
        ASSERT_NE (::mkdtemp (folder), nullptr);
        ::setenv ("HOME", folder, 1);
        ::setenv ("XDG_CONFIG_HOME", (std::string (folder) + "/.config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (std::string (folder) + "/.cache").c_str(), 1);
        home = folder;
    }

    static void TearDownTestSuite()
    {
        if (! home.empty())
            std::system (("rm -rf '" + home + "'").c_str());
    }

    void SetUp() override
    {
        world = lilv_world_new();
        auto* bundle = lilv_new_file_uri (world, nullptr, (std::string (VELMO_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world, VELMO_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr) << "the bundle " << VELMO_LV2_BUNDLE << " holds no " << VELMO_LV2_URI;

        // The parameters and their defaults, as the description gives them to a host.
        auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
        auto* defaultValue = lilv_new_uri (world, LV2_CORE__default);
        auto* parameters = lilv_plugin_get_value (plugin, writable);   // loads the plug-in's description
        LILV_FOREACH (nodes, i, parameters)
        {
            auto const* parameter = lilv_nodes_get (parameters, i);
            auto* value = lilv_world_get (world, parameter, defaultValue, nullptr);
            defaults[lilv_node_as_uri (parameter)] = value != nullptr ? lilv_node_as_float (value) : NAN;
            lilv_node_free (value);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (defaultValue);
        lilv_node_free (writable);
        ASSERT_EQ ((int) defaults.size(), numParameters);
    }

    void TearDown() override
    {
        if (world != nullptr)
            lilv_world_free (world);
    }

    static std::string parameterUri (char const* id) { return std::string (VELMO_LV2_URI) + ":" + id; }

    static std::string home;
    LilvWorld* world = nullptr;
    LilvPlugin const* plugin = nullptr;
    std::map<std::string, float> defaults;
    UridMap urids;
};

std::string Lv2Host::home;

/** One running instance with every port connected, as a host runs it. */
class Instance
{
public:
    /** The host announces `maxBlockLength` as the longest block it runs; its audio ports hold
        `portLength` samples (when longer), for a host that breaks that promise. */
    Instance (LilvWorld* world, LilvPlugin const* plugin, UridMap& urids, std::uint32_t maxBlockLength = blockSize,
              std::uint32_t portLength = 0)
        : urids (urids)
    {
        maxBlock = (std::int32_t) maxBlockLength;
        sequenceSize = (std::int32_t) atomCapacity;
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t),
                      urids.map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t),
                      urids.map (LV2_ATOM__Int), &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &urids.mapFeatureData };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeatureData };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        auto const numPorts = lilv_plugin_get_num_ports (plugin);
        audio.resize (numPorts);
        controls.assign (numPorts, 0.0f);
        for (std::uint32_t i = 0; i < numPorts; ++i)
        {
            auto const* port = lilv_plugin_get_port_by_index (plugin, i);
            auto const isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (isInput ? audioInputs : audioOutputs).push_back (i);
                audio[i].assign (std::max (maxBlockLength, portLength), 0.0f);
                lilv_instance_connect_port (instance, i, audio[i].data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                auto& buffer = isInput ? input : output;
                buffer.assign (atomCapacity / sizeof (std::uint64_t), 0);
                (isInput ? inputPort : outputPort) = i;
                lilv_instance_connect_port (instance, i, buffer.data());
            }
            else
            {
                // The other ports are controls: "enabled" on, "free-wheeling" off, latency out.
                LilvNode* value = nullptr;
                lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                controls[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                lilv_node_free (value);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (audioClass);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr && inputPort >= 0 && outputPort >= 0; }

    /** Sends the host's patch:Set messages (parameter URI → value) with the next block. */
    void setFromHost (std::map<std::string, float> const& values) { pending = values; }

    /** Runs one block of silence and returns every value the plug-in told the host in it. */
    std::map<std::string, float> run (std::uint32_t numSamples = blockSize)
    {
        runOnly (numSamples);
        return readTold();
    }

    /** Runs one block of `numSamples` (at most the announced longest block, or the ports'
        length) and nothing else: what a host's audio thread does in each cycle. */
    void runOnly (std::uint32_t numSamples)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeatureData);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (input.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (auto const& [uri, value] : pending)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        pending.clear();

        // The output port's size is its capacity until the plug-in writes into it.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        out->atom.size = atomCapacity - sizeof (LV2_Atom);
        out->atom.type = urids.map (LV2_ATOM__Chunk);

        AllocationCount count;
        lilv_instance_run (instance, numSamples);
        allocationsInLastRun = count.stop();
    }

    /** Runs `numSamples` of `signal` (one row per input channel) from `start` and appends what
        the plug-in puts out to `result` (one row per output channel). */
    void runAudio (std::vector<std::vector<float>> const& signal, std::size_t start, std::uint32_t numSamples,
                   std::vector<std::vector<float>>& result)
    {
        for (std::size_t c = 0; c < audioInputs.size(); ++c)
            std::copy_n (signal[c % signal.size()].begin() + (std::ptrdiff_t) start, numSamples, audio[audioInputs[c]].begin());
        runOnly (numSamples);
        result.resize (audioOutputs.size());
        for (std::size_t c = 0; c < audioOutputs.size(); ++c)
            result[c].insert (result[c].end(), audio[audioOutputs[c]].begin(), audio[audioOutputs[c]].begin() + numSamples);
    }

    std::size_t getNumAudioInputs() const { return audioInputs.size(); }

    /** The allocations the last block made on the thread that ran it. */
    long long getAllocationsInLastRun() const { return allocationsInLastRun; }

    /** Every value the plug-in told the host in the last block. */
    std::map<std::string, float> readTold()
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        std::map<std::string, float> told;
        auto const setType = urids.map (LV2_PATCH__Set);
        auto const objectType = urids.map (LV2_ATOM__Object);
        auto const floatType = urids.map (LV2_ATOM__Float);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != objectType)
                continue;
            auto const* object = reinterpret_cast<LV2_Atom_Object const*> (&event->body);
            if (object->body.otype != setType)
                continue;

            LV2_Atom const* property = nullptr;
            LV2_Atom const* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID))
                continue;

            auto const* uri = urids.unmap (reinterpret_cast<LV2_Atom_URID const*> (property)->body);
            auto const number = value->type == floatType ? reinterpret_cast<LV2_Atom_Float const*> (value)->body : NAN;
            told[uri != nullptr ? uri : "?"] = number;
        }
        return told;
    }

    /** Runs blocks, a few milliseconds apart, for up to ten seconds, until `done` holds for what
        was told in all of them together (a preset's values are told from the message thread).
    */
    template <typename Predicate>
    std::map<std::string, float> runUntil (Predicate done)
    {
        std::map<std::string, float> told;
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (std::chrono::steady_clock::now() < end)
        {
            for (auto const& [uri, value] : run())
                told[uri] = value;
            if (done (told))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return told;
    }

    LilvInstance* get() const { return instance; }

private:
    UridMap& urids;
    std::int32_t maxBlock = 0, sequenceSize = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<LV2_Feature const*> features;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<std::uint32_t> audioInputs, audioOutputs;   // port indexes
    std::vector<float> controls;
    std::vector<std::uint64_t> input, output;   // 64-bit words: atoms are 8-byte aligned
    int inputPort = -1, outputPort = -1;
    std::map<std::string, float> pending;
    long long allocationsInLastRun = 0;
};

/** The plug-in's state, as a host saves it with its session. */
LilvState* saveState (LilvPlugin const* plugin, Instance& instance, UridMap& urids, LV2_Feature const* const* features)
{
    return lilv_state_new_from_instance (plugin, instance.get(), &urids.mapFeatureData, nullptr, nullptr, nullptr, nullptr,
                                         [] (char const*, void*, std::uint32_t* size, std::uint32_t* type) -> void const*
                                         {
                                             *size = 0;
                                             *type = 0;
                                             return nullptr;   // the control ports are the host's own
                                         },
                                         nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
}

void expectValues (std::map<std::string, float> const& told, std::map<std::string, float> const& expected)
{
    EXPECT_EQ (told.size(), expected.size());
    for (auto const& [uri, value] : expected)
    {
        auto const found = told.find (uri);
        if (found == told.end())
            ADD_FAILURE() << uri << " was not told";
        else
            EXPECT_NEAR (found->second, value, 1e-3f * std::max (1.0f, std::abs (value))) << uri;
    }
}
/** The plug-in's output is the reference's, sample for sample over total samples, and not silence. */
void expectTheSameSound (std::vector<std::vector<float>> const& output, std::vector<std::vector<float>> const& expected,
                         std::size_t total)
{
    ASSERT_EQ (output.size(), expected.size());
    float peak = 0.0f;
    for (std::size_t c = 0; c < output.size(); ++c)
    {
        ASSERT_EQ (output[c].size(), total);
        ASSERT_EQ (expected[c].size(), total);
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < total; ++i)
        {
            peak = std::max (peak, std::abs (expected[c][i]));
            if (std::abs (output[c][i] - expected[c][i]) > 1.0e-5f && differing++ == 0)
                first = i;
        }
        EXPECT_EQ (differing, 0u) << "channel " << c << " differs from sample " << first << " on";
    }
    EXPECT_GT (peak, 0.001f) << "no sound came out";
}
} // namespace

TEST_F (Lv2Host, TheFirstBlockTellsEveryValue)
{
    Instance instance (world, plugin, urids);
    ASSERT_TRUE (instance.isValid());

    expectValues (instance.run(), defaults);

    // Told once: a value that does not change is not told again.
    EXPECT_TRUE (instance.run().empty());
}

TEST_F (Lv2Host, ARestoreTellsEveryValueAlsoTheOnesItKept)
{
    // A session's instance with two values changed by the host, saved.
    Instance saved (world, plugin, urids);
    ASSERT_TRUE (saved.isValid());
    saved.run();
    saved.setFromHost ({ { parameterUri ("p00"), 4.0f }, { parameterUri ("p17"), 30.0f } });
    auto const echo = saved.run();
    EXPECT_TRUE (echo.empty()) << "the host's own changes came back";

    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeatureData };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeatureData };
    LV2_Feature const* features[] = { &mapFeature, &unmapFeature, nullptr };
    auto* state = saveState (plugin, saved, urids, features);
    ASSERT_NE (state, nullptr);

    // The session reopened: a fresh instance that told its defaults gets the state.
    Instance reopened (world, plugin, urids);
    ASSERT_TRUE (reopened.isValid());
    expectValues (reopened.run(), defaults);

    lilv_state_restore (state, reopened.get(), nullptr, nullptr, 0, features);
    auto expected = defaults;
    expected[parameterUri ("p00")] = 4.0f;
    expected[parameterUri ("p17")] = 30.0f;
    expectValues (reopened.run(), expected);

    // The same state again: the host is told every value again, since it may have lost them.
    lilv_state_restore (state, reopened.get(), nullptr, nullptr, 0, features);
    expectValues (reopened.run(), expected);

    lilv_state_free (state);
}

TEST_F (Lv2Host, AFactoryPresetTellsEveryValue)
{
    Instance instance (world, plugin, urids);
    ASSERT_TRUE (instance.isValid());
    instance.run();

    // The description's preset "Large church", loaded as a host loads a preset.
    auto* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
    auto* labelPredicate = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    LilvNode const* largeChurch = nullptr;
    LILV_FOREACH (nodes, i, presets)
    {
        auto const* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        auto* label = lilv_world_get (world, preset, labelPredicate, nullptr);
        if (label != nullptr && std::string (lilv_node_as_string (label)) == "Large church")
            largeChurch = preset;
        lilv_node_free (label);
    }
    ASSERT_NE (largeChurch, nullptr);

    auto* state = lilv_state_new_from_world (world, &urids.mapFeatureData, largeChurch);
    ASSERT_NE (state, nullptr);
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeatureData };
    LV2_Feature const* features[] = { &mapFeature, nullptr };
    lilv_state_restore (state, instance.get(), nullptr, nullptr, 0, features);

    auto const told = instance.runUntil ([] (auto const& values) { return (int) values.size() == numParameters; });
    auto expected = defaults;
    expected[parameterUri ("p00")] = 4.0f;    // reverb time, s
    expected[parameterUri ("p01")] = -6.0f;   // input reverb level, dB
    expected[parameterUri ("p17")] = 30.0f;   // spectral smoothing, %
    expectValues (told, expected);

    lilv_state_free (state);
    lilv_nodes_free (presets);
    lilv_node_free (labelPredicate);
    lilv_node_free (presetClass);
}

// A host's audio thread is often older than the plug-in in its process, and the plug-in's first
// block on it may well bring a value change, which the plug-in passes on to its listeners: that
// block allocates nothing either.
TEST_F (Lv2Host, AValueChangeOnANewAudioThreadAllocatesNothing)
{
    Instance instance (world, plugin, urids, blockSize);
    ASSERT_TRUE (instance.isValid());
    for (int b = 0; b < 4; ++b)
        instance.run();

    for (int round = 0; round < 2; ++round)
    {
        long long allocations = -1;
        std::thread audioThread ([&]
        {
            instance.setFromHost ({ { parameterUri ("p00"), round == 0 ? 3.0f : 5.0f } });
            instance.runOnly (blockSize);
            allocations = instance.getAllocationsInLastRun();
        });
        audioThread.join();
        EXPECT_EQ (allocations, 0) << "round " << round;
    }
}

// A host that splits its cycles (at automation points, say) runs blocks of changing lengths up to
// the longest it announced: no block allocates on its audio thread, a longer one after a shorter
// one included, and the output is the one that blocks of one length give.
TEST_F (Lv2Host, BlocksOfChangingLengthsAllocateNothing)
{
    constexpr std::uint32_t longest = 1024;
    constexpr std::uint32_t referenceLength = 32;   // divides every length below
    std::uint32_t const lengths[] = { 64, 480, 512, 256, 1024 };
    constexpr int numBlocks = 207;

    Instance instance (world, plugin, urids, longest);
    Instance reference (world, plugin, urids, longest);
    ASSERT_TRUE (instance.isValid());
    ASSERT_TRUE (reference.isValid());
    ASSERT_GT (instance.getNumAudioInputs(), 0u);

    // The first blocks tell the starting values and settle, alike in both.
    for (int b = 0; b < 20; ++b)
    {
        instance.run (longest);
        for (std::uint32_t i = 0; i < longest / referenceLength; ++i)
            reference.run (referenceLength);
    }

    std::size_t total = 0;
    for (int b = 0; b < numBlocks; ++b)
        total += lengths[b % 5];
    std::mt19937 random (7);
    std::normal_distribution<float> gaussian (0.0f, 0.1f);
    std::vector<std::vector<float>> signal (instance.getNumAudioInputs(), std::vector<float> (total));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = gaussian (random);

    long long allocations = 0;
    int allocatingBlocks = 0;
    std::string firstAllocating;
    std::vector<std::vector<float>> output, expected;
    for (std::size_t b = 0, start = 0; b < (std::size_t) numBlocks; start += lengths[b % 5], ++b)
    {
        auto const length = lengths[b % 5];
        instance.runAudio (signal, start, length, output);
        auto const made = instance.getAllocationsInLastRun();
        allocations += made;
        if (made > 0 && allocatingBlocks++ == 0)
            firstAllocating = "block " + std::to_string (b) + " (" + std::to_string (length) + " samples)";
    }
    EXPECT_EQ (allocations, 0) << allocatingBlocks << " of " << numBlocks << " blocks allocated, the first " << firstAllocating;

    for (std::size_t start = 0; start < total; start += referenceLength)
        reference.runAudio (signal, start, referenceLength, expected);
    expectTheSameSound (output, expected, total);

    // The same blocks once more, with a change from the host in every one.
    allocations = 0;
    for (int b = 0; b < numBlocks; ++b)
    {
        instance.setFromHost ({ { parameterUri ("p00"), b % 2 == 0 ? 3.0f : 5.0f } });
        instance.runOnly (lengths[b % 5]);
        allocations += instance.getAllocationsInLastRun();
    }
    EXPECT_EQ (allocations, 0);
}

// A host may run a block longer than it announced without preparing the plug-in again (a host
// whose sound server's buffer was raised while it ran). That block costs an allocation on the
// audio thread, which the plug-in cannot avoid; the blocks after it allocate nothing, shorter
// ones as well as ones up to that length again, and the output is the one that blocks within the
// announced length give (the reference runs the long block as several).
TEST_F (Lv2Host, AfterABlockLongerThanAnnouncedNoBlockAllocates)
{
    constexpr std::uint32_t announced = 512;
    struct Case
    {
        std::uint32_t longBlock;       // run after a few blocks of the announced length
        std::uint32_t longestAfter;    // the blocks after it: random lengths from 1 to this
    };
    Case const cases[] = { { 600, 508 }, { 1021, announced }, { 1021, 1024 }, { 2048, 2048 } };
    constexpr int numBlocksAfter = 848;

    for (auto const& row : cases)
    {
        SCOPED_TRACE ("a block of " + std::to_string (row.longBlock) + ", then blocks of 1 to "
                      + std::to_string (row.longestAfter));
        auto const portLength = std::max (row.longBlock, row.longestAfter);
        Instance instance (world, plugin, urids, announced, portLength);
        Instance reference (world, plugin, urids, announced);
        ASSERT_TRUE (instance.isValid());
        ASSERT_TRUE (reference.isValid());
        ASSERT_GT (instance.getNumAudioInputs(), 0u);

        std::mt19937 random (11);
        std::vector<std::uint32_t> lengths { announced, announced, 300, announced, row.longBlock };
        auto const longBlockIndex = lengths.size() - 1;
        std::uniform_int_distribution<std::uint32_t> length (1, row.longestAfter);
        lengths.push_back (1);
        for (int b = 2; b < numBlocksAfter; ++b)
            lengths.push_back (length (random));
        lengths.push_back (row.longestAfter);   // the longest last: it would reset the layout for those before

        std::size_t total = 0;
        for (auto const n : lengths)
            total += n;
        std::normal_distribution<float> gaussian (0.0f, 0.1f);
        std::vector<std::vector<float>> signal (instance.getNumAudioInputs(), std::vector<float> (total));
        for (auto& channel : signal)
            for (auto& x : channel)
                x = gaussian (random);

        std::vector<std::vector<float>> output, expected;
        long long allocationsAfter = 0;
        int allocatingBlocks = 0;
        std::string firstAllocating;
        for (std::size_t b = 0, start = 0; b < lengths.size(); start += lengths[b], ++b)
        {
            instance.runAudio (signal, start, lengths[b], output);
            auto const made = instance.getAllocationsInLastRun();
            if (b > longBlockIndex && made > 0)
            {
                allocationsAfter += made;
                if (allocatingBlocks++ == 0)
                    firstAllocating = "block " + std::to_string (b - longBlockIndex) + " after it ("
                                      + std::to_string (lengths[b]) + " samples)";
            }

            for (std::uint32_t done = 0; done < lengths[b]; done += announced)
                reference.runAudio (signal, start + done, std::min (announced, lengths[b] - done), expected);
        }
        EXPECT_EQ (allocationsAfter, 0) << allocatingBlocks << " of the " << numBlocksAfter
                                        << " blocks after the long one allocated, the first " << firstAllocating;

        expectTheSameSound (output, expected, total);
    }
}
