// quillmote-render's --preset, and --state reading the presets hosts save: a .vstpreset of Quillmote, an LV2 preset
// bundle or its Turtle file as lilv saves them (tests/data/lv2/preset-*.lv2). Each renders as its settings do; a
// preset of another plug-in, or a damaged one, is refused whole, naming why.
#include "BuiltPaths.h"
#include "FactoryPresets.h"
#include "command/RenderOptions.h"
#include "support/RenderFixture.h"
#include "vst3/Vst3PresetFile.h"

#include <limits>
#include <tuple>

using namespace quillmote::test;

namespace
{
using Settings = std::map<const char*, float>;

// Settings compares its keys by address, not by text. Use the ParameterIds constants throughout,
// since an equal string stored elsewhere would be a separate entry.
Settings settingsOf (const quillmote::FactoryPreset& preset)
{
    return { { ParameterIds::ceiling, preset.ceiling }, { ParameterIds::drive, preset.drive }, { ParameterIds::output, preset.output }, { ParameterIds::color, preset.color } };
}

// Starts from the default of every parameter and overwrites those named, so a caller can pass the
// ceiling alone and still get a complete preset.
juce::MemoryBlock vst3PresetOf (const Settings& settings)
{
    auto values = quillmote::lv2::defaultValues();
    // The values follow the order of parameterTable, so each ID is looked up there by its text to
    // find its place. An ID missing from the table would change nothing.
    for (size_t index = 0; index < values.size(); ++index)
        for (const auto& [id, value] : settings)
            if (juce::String (id) == quillmote::parameterTable[index].id)
                values[index] = value;
    return quillmote::vst3::writePresetFile (quillmote::vst3::componentState (values));
}

juce::File lv2Fixture (const char* name) { return juce::File (quillmote::built::testDataDir).getChildFile ("lv2").getChildFile (name); }

/** The largest difference between two renders' samples; infinity when their shapes differ. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Two empty renders count as different too; otherwise a render that produced no samples could
    // pass as a perfect match.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}

/** The bytes with a change made at an offset. */
juce::MemoryBlock patched (juce::MemoryBlock bytes, size_t offset, const void* data, size_t size)
{
    // The block arrives by value, so the caller's preset stays intact for the next case. copyFrom
    // overwrites in place and doesn't grow the block, so the file keeps its length.
    bytes.copyFrom (data, (int) offset, size);
    return bytes;
}
} // namespace

TEST_F (RenderCommandTest, FactoryPresetRendersItsValuesAndOptionsBesideItOverrideThem)
{
    const auto input = readAudio (file ("in.wav"));
    const auto& warmBass = *quillmote::findFactoryPreset ("Warm Bass");

    // As a shell hands them over: the name as hosts list it, in any case, or with hyphens for the spaces.
    for (const auto* name : { "Warm Bass", "warm bass", "WARM-BASS" })
    {
        const auto parsed = parseRenderOptions ({ "in.wav", "out.wav", "--preset", name });
        ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << name;
        // Compares addresses: each spelling must lead to the same entry of the preset table, not
        // just to one with equal values.
        EXPECT_EQ (quillmote::findFactoryPreset (std::get<RenderOptions> (parsed).presetName.toStdString()), &warmBass) << name;
    }
    for (const auto* name : { "warm-bass", "Warm-Bass" })
    {
        // wav:32 stores float samples, so nothing is rounded on the way to disk and the difference
        // below can be required to be exactly 0.
        const auto result = run (juce::String ("in.wav out.wav --force --format wav:32 --preset ") + name);
        ASSERT_EQ (result.code, ExitCode::success) << name << ": " << result.err;
        EXPECT_EQ (largestDifference (readAudio (file ("out.wav")), processDirectly (input, settingsOf (warmBass), 512)), 0.0f) << name;
    }

    // Ceiling and drive come from the preset, output and color from the options. The expected
    // settings are built the same way, by replacing two entries of the preset's four.
    ASSERT_EQ (run ("in.wav out.wav --force --format wav:32 --preset heavy-drive --output 0 --color 0.9").code, ExitCode::success);
    auto overridden = settingsOf (*quillmote::findFactoryPreset ("Heavy Drive"));
    overridden[ParameterIds::output] = 0.0f;
    overridden[ParameterIds::color] = 0.9f;
    EXPECT_EQ (largestDifference (readAudio (file ("out.wav")), processDirectly (input, overridden, 512)), 0.0f);

    // Walks the preset table itself, so a preset added there must also show up in the help text.
    const auto help = run ("--help");
    for (const auto& preset : quillmote::factoryPresets)
        EXPECT_NE (help.out.find (preset.name), std::string::npos) << preset.name;
}

TEST_F (RenderCommandTest, PresetsHostsSavedRenderAsTheirSettings)
{
    // These are also the values saved in the preset-loud-mix.lv2 fixture, since three rows below
    // expect them from different files. Changing one here means changing the fixture as well.
    const Settings loudMix{ { ParameterIds::ceiling, -7.5f }, { ParameterIds::drive, 4.5f }, { ParameterIds::output, -1.0f }, { ParameterIds::color, 0.65f } };
    const auto preset = vst3PresetOf (loudMix);
    ASSERT_TRUE (file ("loud.vstpreset").replaceWithData (preset.getData(), preset.getSize()));
    ASSERT_TRUE (lv2Fixture ("preset-loud-mix.lv2").copyDirectoryTo (file ("loud-mix.lv2")));
    // The Turtle file is copied out on its own, without the rest of its bundle, to show that
    // --state takes either the folder or the file.
    ASSERT_TRUE (lv2Fixture ("preset-loud-mix.lv2").getChildFile ("Loud Mix.ttl").copyFileTo (file ("loud-mix.ttl")));
    ASSERT_TRUE (lv2Fixture ("preset-mono-lead.lv2").copyDirectoryTo (file ("mono-lead.lv2")));
    writeWav (file ("mono.wav"), makeLoudProgramme (1, 1.0), 32);

    struct Case
    {
        const char* commandLine;
        const char* input;
        Settings settings;
    };
    const Case cases[] = {
        { "in.wav out.wav --state loud.vstpreset", "in.wav", loudMix },
        { "in.wav out.wav --state loud-mix.lv2", "in.wav", loudMix },
        { "in.wav out.wav --state loud-mix.ttl", "in.wav", loudMix },
        // The mono plug-in's preset renders a mono file; an option beside it overrides it.
        { "mono.wav out.wav --state mono-lead.lv2 --output -2",
          "mono.wav",
          { { ParameterIds::ceiling, -12.0f }, { ParameterIds::drive, 9.0f }, { ParameterIds::color, 0.3f }, { ParameterIds::output, -2.0f } } },
    };
    for (const auto& [commandLine, input, settings] : cases)
    {
        const auto result = run (juce::String (commandLine) + " --force --format wav:32");
        ASSERT_EQ (result.code, ExitCode::success) << commandLine << ": " << result.err;
        // The expected audio comes from running the same input through the processor with the
        // settings applied directly, so the row fails if a single value is lost or misread.
        EXPECT_EQ (largestDifference (readAudio (file ("out.wav")), processDirectly (readAudio (file (input)), settings, 512)), 0.0f) << commandLine;
    }
}

TEST_F (RenderCommandTest, PresetsOfOtherPluginsAndDamagedPresetsAreRefusedWholeNamingWhy)
{
    // A sound preset to start from. Each .vstpreset case below spoils one place in it, so the
    // refusal can be traced to that place.
    const auto preset = vst3PresetOf ({ { ParameterIds::ceiling, -3.0f } });
    // ASSERT_TRUE returns from the function it stands in without a value, so this lambda must
    // return void.
    const auto write = [this] (const char* name, const juce::MemoryBlock& bytes)
    { ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize())); };
    // About a billion, far past the end of a small preset. It is 64 bits wide because the offsets
    // and sizes it overwrites are.
    const int64_t farAway = 1 << 30;
    // A .vstpreset header is 48 bytes: four for its mark, four for the version, 32 characters of
    // class ID from byte 8, and the offset of the chunk list from byte 40. Hence 8 changes the
    // plug-in, a length of 40 cuts off the list offset, and 40 points the list elsewhere.
    write ("other.vstpreset", patched (preset, 8, "0123456789ABCDEF0123456789ABCDEF", 32));
    write ("short.vstpreset", juce::MemoryBlock (preset.getData(), 40));
    write ("lost-list.vstpreset", patched (preset, 40, &farAway, 8));
    // A list entry takes 20 bytes: ID 4, offset 8, size 8. Going back 20 bytes for the last entry
    // and 8 more lands on the size of the entry before it.
    write ("long-chunk.vstpreset", patched (preset, preset.getSize() - 28, &farAway, 8));
    // Byte 48 is the first after the header, where the processor state begins, so the container
    // stays whole and only its content is wrong.
    write ("junk-state.vstpreset", patched (preset, 48, "JUNK", 4));

    // The cases below edit the fixture's text, and replace returns the text unchanged when it
    // finds no match. If the fixture is saved again with other spelling or spacing, these search
    // strings must follow, or the row will render a good preset and fail.
    const auto loudMix = lv2Fixture ("preset-loud-mix.lv2").getChildFile ("Loud Mix.ttl").loadFileAsString();
    file ("other.ttl").replaceWithText (loudMix.replace ("<https://brindlecroft.example/plugins/quillmote>", "<http://example.org/plugins/another>"));
    // Ends nine characters after the property's name, in the middle of a statement.
    file ("cut.ttl").replaceWithText (loudMix.substring (0, loudMix.indexOf ("state:state") + 20));
    file ("word.ttl").replaceWithText (loudMix.replace ("pset:value -7.5", "pset:value \"loud\""));
    // Five characters replace five, so the Turtle still reads well and the fault shows only once
    // the state inside is decoded.
    file ("junk-property.ttl").replaceWithText (loudMix.replace ("\"241.VMjLg", "\"241.XXXXX"));
    file ("no-plugin.ttl").replaceWithText (loudMix.replace ("lv2:appliesTo <https://brindlecroft.example/plugins/quillmote> ;", ""));
    ASSERT_TRUE (file ("empty.lv2").createDirectory());

    struct Case
    {
        const char* state;
        const char* expected;
    };
    const Case cases[] = {
        { "other.vstpreset", "VST 3 preset of another plug-in (class ID 0123456789ABCDEF0123456789ABCDEF)" },
        { "short.vstpreset", "header is cut short" },
        { "lost-list.vstpreset", "outside the file's" },
        { "long-chunk.vstpreset", "runs past the end of the file" },
        { "junk-state.vstpreset", "processor state is damaged" },
        { "other.ttl", "LV2 preset of another plug-in, <http://example.org/plugins/another>" },
        { "cut.ttl", "not Turtle that can be read" },
        { "word.ttl", "value for ceiling is \"loud\", not a number" },
        { "junk-property.ttl", "state property is not a saved Quillmote state" },
        { "no-plugin.ttl", "no lv2:appliesTo" },
        { "empty.lv2", "not an LV2 preset bundle" },
    };
    // Taken after all the inputs are written, so any difference afterwards comes from the refused
    // runs.
    const auto before = snapshot (folder);
    for (const auto& [state, expected] : cases)
    {
        const auto result = run (juce::String ("in.wav out.wav --state ") + state);
        EXPECT_EQ (result.code, ExitCode::stateUnusable) << state;
        EXPECT_NE (result.err.find (expected), std::string::npos) << state << ": " << result.err;
    }
    EXPECT_EQ (snapshot (folder), before) << "a refused preset left a file behind";

    // In the second row other.ttl is itself unusable, yet the code is usage: giving both --preset
    // and --state is refused before the state file gets a say.
    for (const auto& [commandLine, code, expected] : { std::tuple{ "in.wav out.wav --preset loudest", ExitCode::valueOutOfRange, "--preset must be one of" },
                                                       std::tuple{ "in.wav out.wav --preset warm-bass --state other.ttl", ExitCode::usage, "use one of them" } })
    {
        const auto result = run (commandLine);
        EXPECT_EQ (result.code, code) << commandLine;
        EXPECT_NE (result.err.find (expected), std::string::npos) << commandLine << ": " << result.err;
    }
}
