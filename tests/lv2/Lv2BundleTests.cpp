// The built LV2 bundle as an LV2 host sees it: found by lilv under its URI, instantiated with the features JUCE's
// LV2 client asks for, and run over a WAV file block by block.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

/** Interleaved audio with its channel count. */
struct Audio
{
    int numChannels = 0;
    std::vector<float> samples;

    size_t numFrames() const { return numChannels == 0 ? 0 : samples.size() / (size_t) numChannels; }
};

bool writeFloatWav (const std::string& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = audio.numChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto written = sf_writef_float (file, audio.samples.data(), (sf_count_t) audio.numFrames());
    sf_close (file);
    return written == (sf_count_t) audio.numFrames();
}

Audio readWav (const std::string& path)
{
    SF_INFO info{};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    Audio audio{ info.channels, std::vector<float> ((size_t) (info.frames * info.channels)) };
    sf_readf_float (file, audio.samples.data(), info.frames);
    sf_close (file);
    return audio;
}

/** A loud stereo test programme, peaking near +6 dBFS. */
Audio makeLoudProgramme (double seconds)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.15f, 0.15f);
    Audio audio{ 2, {} };
    for (int i = 0; i < (int) (seconds * sampleRate); ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.samples.push_back (1.7f * (float) std::sin (2.0 * M_PI * (110.0 + 55.0 * channel) * i / sampleRate) + noise (random));
    return audio;
}

/** What a shell command printed (stdout and stderr) and whether it succeeded. */
struct CommandResult
{
    bool succeeded = false;
    std::string output;
};

CommandResult runCommand (const std::string& command)
{
    CommandResult result;
    if (auto* pipe = popen ((command + " 2>&1").c_str(), "r"))
    {
        std::array<char, 256> chunk{};
        while (fgets (chunk.data(), (int) chunk.size(), pipe) != nullptr)
            result.output += chunk.data();
        result.succeeded = pclose (pipe) == 0;
    }
    return result;
}

/** The environment's value for name, or the built default: the tests of an installed package point them at it. */
std::string fromEnvironmentOr (const char* name, const char* builtDefault)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? value : builtDefault;
}

/** The folder lilv searches: the one holding the built bundle, or QUILLMOTE_LV2_PATH (such as /usr/lib/lv2). */
std::string bundleFolder()
{
    return fromEnvironmentOr ("QUILLMOTE_LV2_PATH", std::filesystem::path (QUILLMOTE_LV2_BUNDLE).parent_path().c_str());
}

std::string rendererPath()
{
    return fromEnvironmentOr ("QUILLMOTE_RENDER", QUILLMOTE_RENDER);
}

/** The URID map every LV2 host provides: each URI gets a stable number from 1 on. */
class UridMap
{
public:
    UridMap()
        : feature{ this, [] (LV2_URID_Map_Handle handle, const char* uri)
                   { return static_cast<UridMap*> (handle)->map (uri); } }
    {
    }

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    LV2_URID_Map feature;

private:
    std::vector<std::string> uris;
};

/** An atom sequence buffer for one of the plug-in's event ports. */
struct AtomPortBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (8192); // 64 KiB, 8-byte aligned

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

    /** An empty sequence for the plug-in to read. */
    void prepareAsInput (LV2_URID sequenceType)
    {
        sequence()->atom.type = sequenceType;
        sequence()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence()->body.unit = 0;
        sequence()->body.pad = 0;
    }

    /** Free space for the plug-in to write into. */
    void prepareAsOutput (LV2_URID chunkType)
    {
        sequence()->atom.type = chunkType;
        sequence()->atom.size = (uint32_t) (storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    }
};

/** Runs audio through the LV2 plug-in with its default settings, as a host would; fails the test on any problem. */
Audio processThroughBundle (const Audio& input)
{
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    auto* lv2Path = lilv_new_string (world.get(), bundleFolder().c_str());
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, lv2Path);
    lilv_node_free (lv2Path);
    lilv_world_load_all (world.get());

    auto* uri = lilv_new_uri (world.get(), QUILLMOTE_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << "lilv does not find " << QUILLMOTE_LV2_URI << " in " << bundleFolder();
        return {};
    }

    UridMap urids;
    int32_t maximumBlockLength = blockSize;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maximumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature{ LV2_URID__map, &urids.feature };
    const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature* features[] = { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "the plug-in refused to instantiate";
        return {};
    }

    // Every port connected: audio to per-channel buffers, controls to their defaults, events to empty sequences.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts), controls (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    auto* audioClass = lilv_new_uri (world.get(), LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (world.get(), LV2_CORE__ControlPort);
    auto* atomClass = lilv_new_uri (world.get(), LV2_ATOM__AtomPort);
    auto* inputClass = lilv_new_uri (world.get(), LV2_CORE__InputPort);

    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    std::vector<std::unique_ptr<AtomPortBuffer>> atomInputs, atomOutputs;
    inputBuffers.reserve (numPorts);
    outputBuffers.reserve (numPorts);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& buffers = isInput ? inputBuffers : outputBuffers;
            buffers.emplace_back (blockSize);
            lilv_instance_connect_port (instance, index, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            lilv_instance_connect_port (instance, index, &controls[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto& buffers = isInput ? atomInputs : atomOutputs;
            buffers.push_back (std::make_unique<AtomPortBuffer>());
            lilv_instance_connect_port (instance, index, buffers.back()->sequence());
        }
    }

    for (auto* node : { audioClass, controlClass, atomClass, inputClass })
        lilv_node_free (node);

    EXPECT_EQ (inputBuffers.size(), (size_t) input.numChannels);
    EXPECT_EQ (outputBuffers.size(), (size_t) input.numChannels);

    Audio output{ input.numChannels, std::vector<float> (input.samples.size()) };
    lilv_instance_activate (instance);

    for (size_t start = 0; start < input.numFrames(); start += blockSize)
    {
        const auto frames = std::min ((size_t) blockSize, input.numFrames() - start);
        for (size_t channel = 0; channel < inputBuffers.size(); ++channel)
            for (size_t i = 0; i < frames; ++i)
                inputBuffers[channel][i] = input.samples[(start + i) * (size_t) input.numChannels + channel];

        for (auto& buffer : atomInputs)
            buffer->prepareAsInput (urids.map (LV2_ATOM__Sequence));
        for (auto& buffer : atomOutputs)
            buffer->prepareAsOutput (urids.map (LV2_ATOM__Chunk));

        lilv_instance_run (instance, (uint32_t) frames);

        for (size_t channel = 0; channel < outputBuffers.size(); ++channel)
            for (size_t i = 0; i < frames; ++i)
                output.samples[(start + i) * (size_t) input.numChannels + channel] = outputBuffers[channel][i];
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    return output;
}

class Lv2BundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("quillmote-lv2-test-" + std::to_string (::getpid()));
        std::filesystem::create_directories (folder);
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

    std::string file (const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
};
} // namespace

TEST_F (Lv2BundleTest, LilvUtilitiesListTheBundleUnderItsUri)
{
    if (std::string (QUILLMOTE_LV2LS).empty())
        GTEST_SKIP() << "lv2ls was not found: install Debian's lilv-utils to run this test";

    const auto listed = runCommand ("LV2_PATH='" + bundleFolder() + "' '" + QUILLMOTE_LV2LS + "'");
    ASSERT_TRUE (listed.succeeded) << listed.output;
    EXPECT_NE (listed.output.find (QUILLMOTE_LV2_URI), std::string::npos) << "lv2ls listed:\n"
                                                                          << listed.output;
}

TEST_F (Lv2BundleTest, BundleProcessesAWavFileLikeTheRendererDoes)
{
    const auto input = makeLoudProgramme (1.5);
    ASSERT_TRUE (writeFloatWav (file ("in.wav"), input));

    const auto processed = processThroughBundle (readWav (file ("in.wav")));
    ASSERT_EQ (processed.samples.size(), input.samples.size());
    ASSERT_TRUE (writeFloatWav (file ("lv2.wav"), processed));

    const auto render = runCommand ("'" + rendererPath() + "' '" + file ("in.wav") + "' '" + file ("rendered.wav") + "' --block " + std::to_string (blockSize));
    ASSERT_TRUE (render.succeeded) << render.output;

    // Same processor, same settings, same blocks: the same samples, whichever host ran them.
    const auto fromLv2 = readWav (file ("lv2.wav"));
    const auto rendered = readWav (file ("rendered.wav"));
    ASSERT_EQ (fromLv2.samples.size(), rendered.samples.size());

    float largestDifference = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < rendered.samples.size(); ++i)
    {
        largestDifference = std::max (largestDifference, std::abs (fromLv2.samples[i] - rendered.samples[i]));
        peak = std::max (peak, std::abs (fromLv2.samples[i]));
    }

    EXPECT_EQ (largestDifference, 0.0f);
    EXPECT_GT (peak, 0.1f) << "the bundle put out (near) silence";
}
