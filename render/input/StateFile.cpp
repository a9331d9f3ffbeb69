#include "input/StateFile.h"

#include "Parameters.h"
#include "SavedState.h"
#include "lv2/PresetTurtle.h"
#include "vst3/Vst3PresetFile.h"

namespace
{
// A real state is a few hundred bytes; anything this large is some other file.
constexpr juce::int64 largestStateFileSize = 1 << 20;

bool isNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789+-.eE") && trimmed.containsAnyOf ("0123456789");
}
} // namespace

juce::String findStateProblem (const juce::MemoryBlock& block)
{
    // The plug-in's own guarded parser, which refuses the blocks JUCE's XML reader mishandles (some never return).
    const auto xml = SavedState::parseBlock (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return "it is not a saved Quillmote state";

    if (! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return "it holds <" + xml->getTagName() + "> where a Quillmote state holds <PARAMS>";

    // The plug-in would read a value that is not a number as 0; from a file that is a sign of damage.
    for (const auto* child : xml->getChildIterator())
        for (const auto& parameter : quillmote::parameterTable)
            if (child->getStringAttribute ("id") == parameter.id && child->hasAttribute ("value") && ! isNumber (child->getStringAttribute ("value")))
                return "its value for " + juce::String (parameter.id) + " is \"" + child->getStringAttribute ("value") + "\", not a number";

    return {};
}

namespace
{
// A folder that holds more Turtle files than this is no preset bundle.
constexpr int mostTurtleFilesInABundle = 16;

RenderFailure refusal (const juce::File& file, const juce::String& why)
{
    return RenderFailure{ ExitCode::stateUnusable, "State file " + file.getFullPathName() + " was refused: " + why + ". Nothing of it was applied." };
}

/** The file's bytes, at most the largest a state can be and one more, or the failure to report. */
std::variant<juce::MemoryBlock, RenderFailure> readBounded (const juce::File& file)
{
    const auto name = file.getFullPathName();
    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return RenderFailure{ ExitCode::stateUnusable,
                              "State file " + name + " cannot be read: " + stream.getStatus().getErrorMessage() + "." };

    // The size on disk bounds nothing for a pipe or a device; the read itself stops one byte past the limit.
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, largestStateFileSize + 1);
    if ((juce::int64) block.getSize() > largestStateFileSize)
        return RenderFailure{ ExitCode::stateUnusable, "State file " + name + " was refused: it is far too large to be a saved Quillmote state." };
    return block;
}

/** The processor block in a .vstpreset: Quillmote's own, or a refusal naming what it is instead. */
std::variant<juce::MemoryBlock, RenderFailure> readVst3Preset (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto read = quillmote::vst3::readPresetFile (bytes.getData(), bytes.getSize());
    if (const auto* problem = std::get_if<std::string> (&read))
        return refusal (file, "it is a damaged VST 3 preset: " + juce::String (*problem));

    const auto& preset = std::get<quillmote::vst3::PresetFile> (read);
    if (! juce::String (preset.classId).equalsIgnoreCase (quillmote::vst3::processorClassId))
        return refusal (file, "it is a VST 3 preset of another plug-in (class ID " + juce::String (preset.classId) + "), not of Quillmote (class ID "
                                  + quillmote::vst3::processorClassId + ")");

    const auto block = quillmote::vst3::processorBlockOf (preset.componentState);
    if (const auto problem = findStateProblem (block); problem.isNotEmpty())
        return refusal (file, "its processor state is damaged: " + problem);
    return block;
}

/** The settings of an LV2 preset's Turtle, as the block the plug-in saves for them, or a refusal. */
std::variant<juce::MemoryBlock, RenderFailure> readLv2Preset (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto read = quillmote::lv2::readPresetTurtle (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    if (const auto* problem = std::get_if<std::string> (&read))
        return refusal (file, "it is not an LV2 preset of Quillmote: " + juce::String (*problem));

    const auto& preset = std::get<quillmote::lv2::PresetTurtle> (read);
    if (! quillmote::lv2::isQuillmoteUri (preset.pluginUri))
        return refusal (file, "it is an LV2 preset of another plug-in, <" + juce::String (preset.pluginUri) + ">, not of Quillmote <" QUILLMOTE_LV2_URI ">");
    return quillmote::lv2::writeStateBlock (preset.values);
}

/** The one Turtle file of a preset bundle (a folder as lilv saves one), or the refusal. */
std::variant<juce::File, RenderFailure> presetFileInBundle (const juce::File& folder)
{
    const auto turtles = folder.findChildFiles (juce::File::findFiles, false, "*.ttl");
    if (turtles.size() > mostTurtleFilesInABundle)
        return refusal (folder, "it is a folder of " + juce::String (turtles.size()) + " Turtle files, not an LV2 preset bundle");

    juce::Array<juce::File> presets;
    for (const auto& turtle : turtles)
        if (! turtle.getFileName().equalsIgnoreCase ("manifest.ttl"))
            presets.add (turtle);
    if (presets.size() != 1)
        return refusal (folder, "it is a folder, and not an LV2 preset bundle: one holds manifest.ttl and one other Turtle file, this one "
                                    + juce::String (presets.size()));
    return presets.getFirst();
}

bool looksLikeTurtle (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Bytes, not text: a file's first bytes may end inside a character, or be no UTF-8 at all.
    std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    while (! text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix (1);
    const auto startsWith = [&text] (std::string_view word) { return text.substr (0, word.size()) == word; };
    return file.hasFileExtension ("ttl") || startsWith ("@prefix") || startsWith ("PREFIX ") || startsWith ("prefix ");
}
} // namespace

std::variant<juce::MemoryBlock, RenderFailure> readStateFile (const juce::File& named)
{
    auto file = named;
    if (file.isDirectory())
    {
        auto inBundle = presetFileInBundle (file);
        if (auto* failure = std::get_if<RenderFailure> (&inBundle))
            return *failure;
        file = std::get<juce::File> (inBundle);
    }

    if (! file.existsAsFile())
        return RenderFailure{ ExitCode::stateUnusable, "State file " + file.getFullPathName() + " does not exist." };

    auto read = readBounded (file);
    if (auto* failure = std::get_if<RenderFailure> (&read))
        return *failure;
    const auto& bytes = std::get<juce::MemoryBlock> (read);

    if (quillmote::vst3::looksLikePresetFile (bytes.getData(), bytes.getSize()))
        return readVst3Preset (file, bytes);
    if (looksLikeTurtle (file, bytes))
        return readLv2Preset (file, bytes);

    if (const auto problem = findStateProblem (bytes); problem.isNotEmpty())
        return refusal (file, problem);
    return bytes;
}
