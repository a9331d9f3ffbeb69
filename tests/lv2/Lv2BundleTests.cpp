// The built LV2 bundle as LV2 hosts see it: lilv finds it, sets its control ports and runs it, and what comes out
// matches quillmote-render (the VST3's processor) sample for sample; its meters match the processor's; a state saved
// by 1.0.0 restores; and the hosts people use (ffmpeg, lv2apply, jalv) drive it through its ports.
#include "BuiltPaths.h"
#include "FactoryPresets.h"
#include "LilvHost.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using quillmote::test::Audio;
using quillmote::test::HostFeatures;
using quillmote::test::LilvHost;

constexpr int sampleRate = 48000;
constexpr size_t blockSize = 512;
const std::string stereoUri = QUILLMOTE_LV2_URI;
const std::string monoUri = stereoUri + "#mono";

// Writes 32-bit float because the test programme goes beyond full scale: an integer format would
// clip the peaks before the program under test read them. False when the file can't be opened or
// fewer frames than asked were written.
bool writeFloatWav (const std::string& path, const Audio& audio)
{
    SF_INFO info {};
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

// A file that can't be opened gives audio with no channels and no samples. Against real audio,
// largestDifference then sees unequal lengths and returns infinity, so a missing output fails the
// comparison.
Audio readWav (const std::string& path)
{
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    Audio audio { info.channels, std::vector<float> ((size_t) (info.frames * info.channels)) };
    sf_readf_float (file, audio.samples.data(), info.frames);
    sf_close (file);
    return audio;
}

/** A loud test programme, peaking near +6 dBFS: sines an octave apart under noise. */
Audio makeLoudProgramme (int numChannels, double seconds)
{
    // A fixed seed, so two calls with the same arguments give the same samples and a failure can
    // be repeated.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.15f, 0.15f);
    Audio audio { numChannels, {} };
    // Samples are pushed channel after channel within a frame, the interleaved order Audio::sample
    // expects. Channel 0 gets a 110 Hz sine and channel 1 one of 165 Hz, so swapped channels would
    // show as a difference. The peak can't pass 1.7 + 0.15 = 1.85, about +5.3 dBFS.
    for (int i = 0; i < (int) (seconds * sampleRate); ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            audio.samples.push_back (1.7f * (float) std::sin (2.0 * M_PI * (110.0 + 55.0 * channel) * i / sampleRate) + noise (random));
    return audio;
}

// The largest gap between samples at the same position. Infinity for unequal lengths exceeds
// whatever limit a test sets, so output cut short or padded can't pass for a match.
float largestDifference (const Audio& a, const Audio& b)
{
    if (a.samples.size() != b.samples.size())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (size_t i = 0; i < a.samples.size(); ++i)
        largest = std::max (largest, std::abs (a.samples[i] - b.samples[i]));
    return largest;
}

// The largest magnitude over all channels. It backs up a comparison, since two silent results
// would also differ by 0, and it checks the ceiling on ffmpeg's output.
float peak (const Audio& audio)
{
    float largest = 0.0f;
    for (const auto sample : audio.samples)
        largest = std::max (largest, std::abs (sample));
    return largest;
}

/** What a shell command printed (stdout and stderr) and whether it succeeded. */
struct CommandResult
{
    bool succeeded = false;
    std::string output;
};

// Reads the pipe to its end before pclose, so the command can't block on a full pipe. Where
// commands are joined by a semicolon, the added redirection binds to the last one, and the status
// is that of the last one too. A pipe that can't be opened leaves succeeded false and the output
// empty.
CommandResult runCommand (const std::string& command)
{
    CommandResult result;
    if (auto* pipe = popen ((command + " 2>&1").c_str(), "r"))
    {
        std::array<char, 256> chunk {};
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
    // lilv wants the folder that holds bundles, not the bundle, hence the parent. The c_str
    // pointer lasts because the temporary path lives until the whole return expression ends, and
    // by then the callee has copied the text into its own string.
    return fromEnvironmentOr ("QUILLMOTE_LV2_PATH", std::filesystem::path (quillmote::built::lv2Bundle).parent_path().c_str());
}

// Keeps spaces and shell characters in a path literal. The path must not contain a single quote,
// which would end the quoting.
std::string quotedPath (const std::string& path) { return "'" + path + "'"; }

// A shell assignment in front of a command holds for that command alone, so a line that runs
// several needs it before each one. The trailing space separates it from the program name.
std::string lv2Environment() { return "LV2_PATH=" + quotedPath (bundleFolder()) + " "; }

/** A control port's value as a host sets it. */
struct PortSetting
{
    const char* symbol;
    float value;
};

// Gives each test a scratch folder, made before it and removed with its contents afterwards, and a
// way to get the renderer's output for comparison.
class Lv2BundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("quillmote-lv2-test-" + std::to_string (::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories (folder);
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

    std::string file (const std::string& name) const { return (folder / name).string(); }

    /** quillmote-render's output for the input, as 32-bit float without dither, in blocks of the given length. */
    Audio render (const Audio& input, const std::string& flags, size_t block = blockSize)
    {
        // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this
        // method must return audio. Both WAV names are used again on each call in a test, so the
        // result is read into memory before the method returns.
        EXPECT_TRUE (writeFloatWav (file ("render-in.wav"), input));
        const auto renderer = fromEnvironmentOr ("QUILLMOTE_RENDER", quillmote::built::renderBinary);
        // Float output with no dither adds nothing of its own, which is what lets callers demand a
        // difference of exactly 0. The settings under test follow the fixed flags.
        const auto result = runCommand (quotedPath (renderer) + " " + quotedPath (file ("render-in.wav")) + " " + quotedPath (file ("render-out.wav"))
                                        + " --force --dither none --format wav:32 --block " + std::to_string (block) + " " + flags);
        EXPECT_TRUE (result.succeeded) << result.output;
        return readWav (file ("render-out.wav"));
    }

    std::filesystem::path folder;
};
} // namespace

TEST_F (Lv2BundleTest, LilvUtilitiesListBothPlugins)
{
    const auto listed = runCommand (lv2Environment() + "lv2ls");
    ASSERT_TRUE (listed.succeeded) << listed.output;
    // The line break matters: the mono URI starts with the stereo one, so without it the mono line
    // alone would satisfy the stereo check.
    EXPECT_NE (listed.output.find (stereoUri + "\n"), std::string::npos) << listed.output;
    EXPECT_NE (listed.output.find (monoUri + "\n"), std::string::npos) << listed.output;
}

TEST_F (Lv2BundleTest, TurtlePassesLv2Validate)
{
    const auto bundle = std::filesystem::path (bundleFolder()) / "Quillmote.lv2";
    const auto validated = runCommand ("lv2_validate " + quotedPath ((bundle / "manifest.ttl").string()) + " " + quotedPath ((bundle / "quillmote.ttl").string())
                                       + " " + quotedPath ((bundle / "presets.ttl").string()));
    EXPECT_TRUE (validated.succeeded) << validated.output;
    EXPECT_NE (validated.output.find ("Found 0 errors"), std::string::npos) << validated.output;
}

TEST_F (Lv2BundleTest, PortsCarryTheParameterTable)
{
    for (const auto& uri : { stereoUri, monoUri })
    {
        // Offers no URID map, options or block length, so an instance that still runs shows the
        // plug-in needs none of them.
        LilvHost host (bundleFolder(), uri, sampleRate, { false, 0 });
        ASSERT_TRUE (host.isRunning()) << uri << " does not instantiate without any host feature";

        const auto* plugin = host.getPlugin();
        EXPECT_EQ (lilv_plugin_get_required_features (plugin) != nullptr ? lilv_nodes_size (lilv_plugin_get_required_features (plugin)) : 0u, 0u);

        for (const auto& parameter : quillmote::parameterTable)
        {
            // A switch is looked up as "enabled" instead of under its id; for the other parameters
            // the table's id is the port symbol, so the two must be renamed together.
            const auto symbol = parameter.isSwitch() ? std::string ("enabled") : std::string (parameter.id);
            auto* symbolNode = lilv_new_string (host.getWorld(), symbol.c_str());
            const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
            lilv_node_free (symbolNode);
            ASSERT_NE (port, nullptr) << uri << " has no port " << symbol;

            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            // The enabled port runs the other way: on (1) by default, off bypasses.
            const auto expectedDefault = parameter.isSwitch() ? 1.0f - parameter.defaultValue : parameter.defaultValue;
            EXPECT_FLOAT_EQ (lilv_node_as_float (defaultValue), expectedDefault) << symbol;
            EXPECT_FLOAT_EQ (lilv_node_as_float (minimum), parameter.minimum) << symbol;
            EXPECT_FLOAT_EQ (lilv_node_as_float (maximum), parameter.maximum) << symbol;
            for (auto* node : { defaultValue, minimum, maximum })
                lilv_node_free (node);
        }

        // latency is an output port, so a short run comes first to give the plug-in the chance to
        // write it. The programme gets as many channels as the plug-in has inputs, since
        // LilvHost::process reads one for each.
        host.process (makeLoudProgramme ((int) host.numAudioInputs(), 0.05), blockSize);
        EXPECT_EQ (host.get ("latency"), 0.0f);
    }
}

TEST_F (Lv2BundleTest, HostsSeeTheReleaseAsAnEvenMinorVersion)
{
    // 1.1.0: LV2 takes an odd minor version for a development build, so a release's is twice the project's.
    for (const auto& uri : { stereoUri, monoUri })
    {
        LilvHost host (bundleFolder(), uri, sampleRate, { false, 0 });
        ASSERT_TRUE (host.isRunning()) << uri;
        // By that rule 1.1.0 must show minor 2 and micro 0; a release 1.2.0 would need 4 and 0
        // here.
        for (const auto& [property, expected] : { std::pair { LV2_CORE__minorVersion, 2 }, std::pair { LV2_CORE__microVersion, 0 } })
        {
            auto* predicate = lilv_new_uri (host.getWorld(), property);
            auto* values = lilv_plugin_get_value (host.getPlugin(), predicate);
            ASSERT_NE (values, nullptr) << uri << " has no " << property;
            EXPECT_EQ (lilv_node_as_int (lilv_nodes_get_first (values)), expected) << uri << " " << property;
            lilv_nodes_free (values);
            lilv_node_free (predicate);
        }
    }
}

TEST_F (Lv2BundleTest, PortNamesAreUniqueAndUnitsReadWell)
{
    struct Expected
    {
        std::string uri;
        std::map<std::string, std::string> names; // a few ports whose names once read alike, by symbol
        std::vector<std::string> meters;
    };
    const Expected plugins[] = {
        { stereoUri,
          { { "in_left", "Input Left" }, { "input_left", "Input Level Left" }, { "out_right", "Output Right" }, { "output", "Output Gain" },
            { "output_level_right", "Output Level Right" }, { "reduction_left", "Gain Reduction Left" } },
          { "input_left", "input_right", "reduction_left", "reduction_right", "output_level_left", "output_level_right" } },
        { monoUri,
          { { "in", "Input" }, { "input", "Input Level" }, { "out", "Output" }, { "output", "Output Gain" }, { "output_level", "Output Level" } },
          { "input", "reduction", "output_level" } },
    };

    for (const auto& expected : plugins)
    {
        LilvHost host (bundleFolder(), expected.uri, sampleRate);
        ASSERT_TRUE (host.isRunning());
        const auto* plugin = host.getPlugin();
        auto* unitPredicate = lilv_new_uri (host.getWorld(), "http://lv2plug.in/ns/extensions/units#unit");

        std::set<std::string> names;
        std::map<std::string, std::string> nameOf, unitOf;
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            auto* name = lilv_port_get_name (plugin, port);
            nameOf[symbol] = lilv_node_as_string (name);
            lilv_node_free (name);
            // The set covers one plug-in's ports, so stereo and mono may share a name such as
            // Output Gain. Within one plug-in, insert reports false for a name already taken.
            EXPECT_TRUE (names.insert (nameOf[symbol]).second) << expected.uri << ": two ports are named " << nameOf[symbol];

            auto* units = lilv_port_get_value (plugin, port, unitPredicate);
            // A port that declares no unit is stored as an empty string, which is what the Color
            // check at the end looks for.
            unitOf[symbol] = lilv_nodes_size (units) == 0 ? "" : lilv_node_as_uri (lilv_nodes_get_first (units));
            lilv_nodes_free (units);
        }
        lilv_node_free (unitPredicate);

        for (const auto& [symbol, name] : expected.names)
            EXPECT_EQ (nameOf[symbol], name) << expected.uri;
        const std::string decibels = "http://lv2plug.in/ns/extensions/units#db";
        for (const auto* symbol : { "ceiling", "drive", "output" })
            EXPECT_EQ (unitOf[symbol], decibels) << symbol;
        for (const auto& symbol : expected.meters)
            EXPECT_EQ (unitOf[symbol], decibels) << symbol;
        EXPECT_EQ (unitOf["color"], "") << "Color is a position between dark and bright, not a coefficient";
    }
}

TEST_F (Lv2BundleTest, MetersReadTheirFloorBeforeAnyAudioRuns)
{
    // A host's output buffers hold what it put there (a generic window: 0, a full bar); activation writes the floor.
    LilvHost host (bundleFolder(), stereoUri, sampleRate);
    ASSERT_TRUE (host.isRunning());
    const char* meters[] = { "input_left", "input_right", "reduction_left", "reduction_right", "output_level_left", "output_level_right" };
    // The constructor has activated the instance once already. Setting 0 wipes what that wrote, so
    // the -100 read below can only come from the second activation.
    for (const auto* symbol : meters)
        host.set (symbol, 0.0f);
    host.restart();
    for (const auto* symbol : meters)
        EXPECT_EQ (host.get (symbol), -100.0f) << symbol;
}

TEST_F (Lv2BundleTest, EnabledPortIsTheDesignatedBypassAndDefaultsOnAsAnIntegerWithNamedValues)
{
    for (const auto& uri : { stereoUri, monoUri })
    {
        LilvHost host (bundleFolder(), uri, sampleRate);
        ASSERT_TRUE (host.isRunning());
        auto* world = host.getWorld();
        // Wraps a new URI node so that it frees itself. Used as a temporary in a call, it lives
        // until that full expression ends, long enough for lilv to read it.
        const auto node = [world] (const char* text) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world, text), lilv_node_free); };

        // How Ardour finds the port its own bypass drives.
        const auto* port = lilv_plugin_get_port_by_designation (host.getPlugin(), node (LV2_CORE__InputPort).get(), node (LV2_CORE_PREFIX "enabled").get());
        ASSERT_NE (port, nullptr) << uri;
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (host.getPlugin(), port)), "enabled");

        // Not toggled: hosts that ignore a toggle's default (GStreamer) take an integer's with scale points.
        EXPECT_FALSE (lilv_port_has_property (host.getPlugin(), port, node (LV2_CORE__toggled).get()));
        EXPECT_TRUE (lilv_port_has_property (host.getPlugin(), port, node (LV2_CORE__integer).get()));
        auto* points = lilv_port_get_scale_points (host.getPlugin(), port);
        std::map<float, std::string> labels;
        LILV_FOREACH (scale_points, i, points)
        {
            const auto* point = lilv_scale_points_get (points, i);
            // The label is copied into a std::string because the points, and the nodes in them, go
            // away with the free below. 0 and 1 are exact as floats, so they work as map keys.
            labels[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (points);
        EXPECT_EQ (labels, (std::map<float, std::string> { { 0.0f, "Bypassed" }, { 1.0f, "Processing" } }));
        EXPECT_EQ (host.get ("enabled"), 1.0f);
    }
}

TEST_F (Lv2BundleTest, EachSettingRendersAsTheRendererDoes)
{
    struct Case
    {
        const char* name;
        std::vector<PortSetting> ports;
        std::string rendererFlags;
    };
    const auto infinity = std::numeric_limits<float>::infinity();
    // Each case states the same settings twice: ports for the LV2 host, flags for the renderer.
    // What a case leaves out stays at its default on both sides, so the first compares the
    // defaults themselves. In the last, infinity lands on the ceiling's top, 0, and minus infinity
    // on the output's bottom, -12; the drive has no flag because its default must stand.
    const Case cases[] = {
        { "defaults", {}, "" },
        { "ceiling", { { "ceiling", -6.0f } }, "--ceiling -6" },
        { "drive and dark colour", { { "drive", 6.0f }, { "color", 0.2f } }, "--drive 6 --color 0.2" },
        { "bright colour", { { "drive", -4.5f }, { "color", 0.9f } }, "--drive -4.5 --color 0.9" },
        { "output", { { "output", -3.25f } }, "--output -3.25" },
        { "bypass through the enabled port", { { "enabled", 0.0f }, { "ceiling", -20.0f } }, "--bypass --ceiling -20" },
        // Values a host should never send: clamped into range, a NaN ignored (the default stays).
        { "out of range and not a number", { { "ceiling", infinity }, { "output", -infinity }, { "drive", std::nanf ("") } }, "--ceiling 0 --output -12" },
    };

    const auto input = makeLoudProgramme (2, 0.5);
    for (const auto& setting : cases)
    {
        LilvHost host (bundleFolder(), stereoUri, sampleRate);
        ASSERT_TRUE (host.isRunning());
        for (const auto& port : setting.ports)
            host.set (port.symbol, port.value);

        // 24000 frames make 46 blocks of 512 and a last one of 448, so a short block is covered
        // too. render uses the same block length unless told otherwise.
        const auto processed = host.process (input, blockSize);
        const auto rendered = render (input, setting.rendererFlags);
        EXPECT_EQ (largestDifference (processed, rendered), 0.0f) << setting.name;
        EXPECT_GT (peak (processed), 0.1f) << setting.name << ": (near) silence";
    }
}

TEST_F (Lv2BundleTest, BlocksLongerThanAnnouncedAndHostsWithoutFeatures)
{
    const auto input = makeLoudProgramme (2, 0.5);
    const auto rendered = render (input, "--ceiling -3 --drive 3", 1024);

    // Announced 256, handed 1024 at a time: split into the announced length, which leaves the sound unchanged.
    LilvHost shortAnnouncement (bundleFolder(), stereoUri, sampleRate, { true, 256 });
    // No features at all (as lv2apply): no announced length either.
    LilvHost featureless (bundleFolder(), stereoUri, sampleRate, { false, 0 });
    // Both hosts get 1024 frames at a time. For the first, a full block is four pieces of 256, and
    // the last 448 frames are 256 + 192.
    for (auto* host : { &shortAnnouncement, &featureless })
    {
        ASSERT_TRUE (host->isRunning());
        host->set ("ceiling", -3.0f);
        host->set ("drive", 3.0f);
        EXPECT_EQ (largestDifference (host->process (input, 1024), rendered), 0.0f);
    }
}

TEST_F (Lv2BundleTest, MonoPluginRendersAMonoFileAsTheRendererDoes)
{
    const auto input = makeLoudProgramme (1, 0.5);
    LilvHost host (bundleFolder(), monoUri, sampleRate);
    ASSERT_TRUE (host.isRunning());
    // The programme has one channel and process reads one for each input, so the count is settled
    // before any audio runs.
    ASSERT_EQ (host.numAudioInputs(), 1u);
    host.set ("ceiling", -8.0f);
    host.set ("color", 0.7f);
    host.set ("drive", 5.0f);
    EXPECT_EQ (largestDifference (host.process (input, blockSize), render (input, "--ceiling -8 --color 0.7 --drive 5")), 0.0f);
    EXPECT_LT (host.get ("reduction"), -0.5f) << "the mono meters stand still";
}

TEST_F (Lv2BundleTest, MeterPortsReadAsTheProcessorsMeters)
{
    const auto input = makeLoudProgramme (2, 0.5);

    QuillmoteAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, (int) blockSize);
    processor.prepareToPlay (sampleRate, (int) blockSize);
    // Finds the ceiling by its ID and converts dB to the 0 to 1 form a parameter takes: on the -32
    // to 0 range, -12 becomes 20 / 32 = 0.625. The LV2 port below takes -12 as it is.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "ceiling")
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (-12.0f));

    LilvHost host (bundleFolder(), stereoUri, sampleRate);
    ASSERT_TRUE (host.isRunning());
    host.set ("ceiling", -12.0f);

    // Both run the same blocks; the meters are compared after the last one.
    host.process (input, blockSize);
    juce::AudioBuffer<float> buffer (2, (int) input.numFrames());
    for (int channel = 0; channel < 2; ++channel)
        for (size_t i = 0; i < input.numFrames(); ++i)
            buffer.setSample (channel, (int) i, input.sample (i, channel));
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += (int) blockSize)
    {
        // Refers to the samples in buffer without copying them. The cut is the one
        // LilvHost::process makes, ending in 448 frames, so the last meter update on both sides
        // covers the same audio.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min ((int) blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    // Read here, once the processor has run its last block; the values stay fixed while the LV2
    // host goes on to the bypassed run.
    const std::pair<const char*, float> meters[] = {
        { "input_left", processor.inputLevelL.load() },         { "input_right", processor.inputLevelR.load() },
        { "reduction_left", processor.reductionLevelL.load() }, { "reduction_right", processor.reductionLevelR.load() },
        { "output_level_left", processor.outputLevelL.load() }, { "output_level_right", processor.outputLevelR.load() },
    };
    for (const auto& [symbol, expected] : meters)
        EXPECT_EQ (host.get (symbol), expected) << symbol;
    EXPECT_LT (host.get ("reduction_left"), -1.0f) << "a -12 dBFS ceiling on a +6 dBFS programme reduces";

    // Bypassed, every meter drops to its floor, as the editor's do.
    host.set ("enabled", 0.0f);
    host.process (makeLoudProgramme (2, 0.02), blockSize);
    for (const auto& [symbol, expected] : meters)
        EXPECT_EQ (host.get (symbol), -100.0f) << symbol;
}

TEST_F (Lv2BundleTest, StateSavedBy1_0_0RestoresAndRendersAsThen)
{
    // The settings 1.0.0 saved: ceiling -9.5 dBFS, drive 4 dB, colour 0.8, output -1.5 dB.
    const auto input = makeLoudProgramme (2, 0.5);
    LilvHost host (bundleFolder(), stereoUri, sampleRate);
    ASSERT_TRUE (host.isRunning());
    ASSERT_TRUE (host.restoreStateFile (std::string (quillmote::built::lv2StateFixture) + "/state.ttl")) << quillmote::built::lv2StateFixture;
    EXPECT_EQ (largestDifference (host.process (input, blockSize), render (input, "--ceiling -9.5 --drive 4 --color 0.8 --output -1.5")), 0.0f);

    // The host still shows its own port values (the defaults: 1.0.0 saved none); moving one hands that parameter
    // back to the port, while the others keep the restored settings.
    EXPECT_EQ (host.get ("ceiling"), 0.0f);
    host.set ("ceiling", -3.0f);
    // Starts the signal afresh, as the renderer does on each run; what the first pass left in the
    // instance would otherwise spoil an exact match. The restored settings must survive this.
    host.restart();
    EXPECT_EQ (largestDifference (host.process (input, blockSize), render (input, "--ceiling -3 --drive 4 --color 0.8 --output -1.5")), 0.0f);

    // Saved now, both forms agree with what plays; a fresh instance restores the same sound.
    const auto saved = host.saveState();
    // saveState writes the port values and the plug-in's own property. This looks for the
    // property, since port values alone would still let a restore succeed.
    EXPECT_NE (saved.find ("StateString"), std::string::npos) << saved;
    LilvHost reloaded (bundleFolder(), stereoUri, sampleRate);
    ASSERT_TRUE (reloaded.restoreState (saved));
    EXPECT_EQ (reloaded.get ("ceiling"), -3.0f);
    EXPECT_EQ (largestDifference (reloaded.process (input, blockSize), render (input, "--ceiling -3 --drive 4 --color 0.8 --output -1.5")), 0.0f);
}

TEST_F (Lv2BundleTest, FfmpegFilterRendersAsTheRendererDoes)
{
    const auto input = makeLoudProgramme (2, 1.0);
    ASSERT_TRUE (writeFloatWav (file ("in.wav"), input));
    // The filter parser needs the URI's colons escaped, once for the filter and once for the graph.
    auto escapedUri = stereoUri;
    // Each colon becomes two backslashes and a colon, three characters with the colon last.
    // Resuming at + 3 steps over it; a lower start would find the same colon again without end. In
    // "a:b" the colon moves from index 1 to 3 and the search goes on at 4.
    for (auto at = escapedUri.find (':'); at != std::string::npos; at = escapedUri.find (':', at + 3))
        escapedUri.replace (at, 1, "\\\\:");
    // The single quotes around the filter keep the shell from taking the | between controls as a
    // pipe and from eating the backslashes.
    const auto filtered = runCommand (lv2Environment() + "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quotedPath (file ("in.wav"))
                                      + " -af 'lv2=p=" + escapedUri + ":c=ceiling=-6|drive=6' -c:a pcm_f32le " + quotedPath (file ("ffmpeg.wav")));
    ASSERT_TRUE (filtered.succeeded) << filtered.output;

    const auto fromFfmpeg = readWav (file ("ffmpeg.wav"));
    const auto rendered = render (input, "--ceiling -6 --drive 6");
    // A limit of 1e-6 instead of 0, about -120 dB against full scale, for samples that pass
    // through another program on the way.
    EXPECT_LE (largestDifference (fromFfmpeg, rendered), 1.0e-6f);
    // -6 dBFS is 10^(-0.3), about 0.501. The output gain stays at 0 dB, so the ceiling itself is
    // the bound; the factor leaves room for rounding.
    EXPECT_LE (peak (fromFfmpeg), std::pow (10.0f, -6.0f / 20.0f) * 1.0001f);
}

TEST_F (Lv2BundleTest, Lv2applyRendersThroughTheControlPorts)
{
    const auto input = makeLoudProgramme (2, 0.5);
    ASSERT_TRUE (writeFloatWav (file ("in.wav"), input));
    const auto applied = runCommand (lv2Environment() + "lv2apply -i " + quotedPath (file ("in.wav")) + " -o " + quotedPath (file ("lv2apply.wav"))
                                     + " -c ceiling -6 " + stereoUri);
    ASSERT_TRUE (applied.succeeded) << applied.output;

    const auto fromLv2apply = readWav (file ("lv2apply.wav"));
    EXPECT_LE (largestDifference (fromLv2apply, render (input, "--ceiling -6")), 1.0e-6f);
}

TEST_F (Lv2BundleTest, JalvSetsAControlBySymbol)
{
    // A JACK server of the test's own, on the dummy driver: no sound card, no other client.
    const auto server = "quillmote-test-" + std::to_string (::getpid());
    const auto environment = "JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=" + server + " " + lv2Environment();
    // jackd runs in the background with its output in a log: if it kept the pipe, runCommand would
    // wait for as long as the server lives. $! is its process ID, saved for the kill later.
    // jack_wait comes last, so its status, after up to 10 seconds of waiting for the server, is
    // the one checked.
    const auto started = runCommand (environment + "jackd --no-realtime -d dummy -r 48000 -p 512 > " + quotedPath (file ("jackd.log")) + " 2>&1 & echo $! > "
                                     + quotedPath (file ("jackd.pid")) + "; " + environment + "jack_wait -w -t 10");
    ASSERT_TRUE (started.succeeded) << started.output;

    // jalv prints the controls as set, lists the bundle's presets, loads one and prints the controls again, runs
    // until its input ends, then quits.
    const auto heavyDrive = stereoUri + "#preset-heavy-drive";
    // The first pause gives jalv time to start before the commands arrive. The last holds its
    // input open so the answers can be printed before the input ends.
    const auto commands = "sleep 1; echo presets; echo preset " + heavyDrive + "; echo controls; sleep 1";
    // timeout ends the run after 20 seconds should jalv hang. The commands sit inside single
    // quotes here, so they mustn't contain one.
    const auto ran = runCommand (environment + "timeout 20 sh -c '(" + commands + ") | jalv -n quillmote-test -c ceiling=-6 -c enabled=1 " + stereoUri + "'");
    // Stops the server before the output is checked; it runs in the background and would outlive
    // the test.
    runCommand ("kill $(cat " + quotedPath (file ("jackd.pid")) + ")");

    EXPECT_EQ (ran.output.find ("unknown control"), std::string::npos) << ran.output;
    EXPECT_NE (ran.output.find ("ceiling = -6"), std::string::npos) << ran.output;
    for (const auto& preset : quillmote::factoryPresets)
        EXPECT_NE (ran.output.find (preset.name), std::string::npos) << ran.output;
    EXPECT_EQ (ran.output.find ("Failed to find preset"), std::string::npos) << ran.output;
    EXPECT_EQ (ran.output.find ("error: Preset"), std::string::npos) << ran.output;
    EXPECT_NE (ran.output.find ("ceiling = -10"), std::string::npos) << "the preset did not load:\n" << ran.output;
}

TEST_F (Lv2BundleTest, FactoryPresetsLoadThroughLilvAndRenderAsTheRendererDoes)
{
    for (const auto& uri : { stereoUri, monoUri })
    {
        LilvHost host (bundleFolder(), uri, sampleRate);
        ASSERT_TRUE (host.isRunning());
        EXPECT_EQ (host.presetLabels().size(), quillmote::factoryPresets.size()) << uri;
    }

    // lv2info, as people look at a bundle.
    const auto info = runCommand (lv2Environment() + "lv2info " + stereoUri);
    ASSERT_TRUE (info.succeeded) << info.output;
    for (const auto& preset : quillmote::factoryPresets)
        EXPECT_NE (info.output.find (preset.name), std::string::npos) << info.output;

    const auto input = makeLoudProgramme (2, 0.5);
    for (const auto& preset : quillmote::factoryPresets)
    {
        // A new host for each preset, so a value one preset left behind can't make up for one the
        // next fails to set.
        LilvHost host (bundleFolder(), stereoUri, sampleRate);
        ASSERT_TRUE (host.isRunning());
        EXPECT_EQ (host.presetLabels().count (stereoUri + "#preset-" + preset.slug), 1u) << preset.name;
        ASSERT_TRUE (host.restorePreset (stereoUri + "#preset-" + preset.slug)) << preset.name;
        EXPECT_EQ (host.get ("enabled"), 1.0f) << "a preset never switches the plug-in off";

        // std::to_string writes floating-point values with six decimals, 0.2 as 0.200000. A preset
        // value that needs more would reach the renderer rounded, and the exact comparison could
        // fail.
        const auto flags = "--ceiling " + std::to_string (preset.ceiling) + " --drive " + std::to_string (preset.drive) + " --output "
                           + std::to_string (preset.output) + " --color " + std::to_string (preset.color);
        EXPECT_EQ (largestDifference (host.process (input, blockSize), render (input, flags)), 0.0f) << preset.name;
    }
}

TEST_F (Lv2BundleTest, GStreamerProcessesByDefaultAsTheRendererDoes)
{
    const auto input = makeLoudProgramme (2, 1.0);
    ASSERT_TRUE (writeFloatWav (file ("in.wav"), input));
    // A registry of the test's own, so that GStreamer scans the bundle under test and nothing else's cache is touched.
    const auto gstreamer = lv2Environment() + "GST_REGISTRY=" + quotedPath (file ("registry.bin")) + " gst-launch-1.0 -q filesrc location="
                           + quotedPath (file ("in.wav")) + " ! wavparse ! audioconvert ! brindlecroft-example-plugins-quillmote ";
    // The second half of the pipeline. It asks for 32-bit float so that peaks above full scale
    // reach the file and the comparison can be exact.
    const auto toFile = [&] (const std::string& name)
    { return " ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=" + quotedPath (file (name)); };

    // No enabled property given: the element must process, as the README's command line does.
    const auto processed = runCommand (gstreamer + "ceiling=-6 drive=3" + toFile ("gst.wav"));
    ASSERT_TRUE (processed.succeeded) << processed.output;
    EXPECT_EQ (largestDifference (readWav (file ("gst.wav")), render (input, "--ceiling -6 --drive 3")), 0.0f);

    // Its enumeration's other value bypasses.
    const auto bypassed = runCommand (gstreamer + "ceiling=-6 enabled=Bypassed" + toFile ("gst-bypassed.wav"));
    ASSERT_TRUE (bypassed.succeeded) << bypassed.output;
    // Compared with the input, not the renderer: bypass must hand back each sample unchanged,
    // peaks above 1.0 included.
    EXPECT_EQ (largestDifference (readWav (file ("gst-bypassed.wav")), input), 0.0f);
}

TEST_F (Lv2BundleTest, EcasoundWithEveryValueInPortOrderRendersAsTheRendererDoes)
{
    const auto input = makeLoudProgramme (2, 1.0);
    ASSERT_TRUE (writeFloatWav (file ("in.wav"), input));
    // ecasound sets a control it is not given to 0, so the README's line gives all five: ceiling, drive, output,
    // color, enabled.
    const auto ran = runCommand (lv2Environment() + "ecasound -q -f:f32_le,2,48000 -i " + quotedPath (file ("in.wav")) + " -o "
                                 + quotedPath (file ("ecasound.wav")) + " -elv2:" + stereoUri + ",-6,3,-1,0.7,1");
    ASSERT_TRUE (ran.succeeded) << ran.output;
    // Of the five values given by position, enabled needs no flag, as the renderer processes
    // unless told --bypass. Without the final 1 on the ecasound line the plug-in would be
    // bypassed.
    EXPECT_EQ (largestDifference (readWav (file ("ecasound.wav")), render (input, "--ceiling -6 --drive 3 --output -1 --color 0.7")), 0.0f);
}
