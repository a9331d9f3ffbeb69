#include "input/StateFile.h"

#include "Parameters.h"
#include "SavedState.h"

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

std::variant<juce::MemoryBlock, RenderFailure> readStateFile (const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        return RenderFailure{ ExitCode::stateUnusable, "State file " + name + " does not exist." };

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return RenderFailure{ ExitCode::stateUnusable,
                              "State file " + name + " cannot be read: " + stream.getStatus().getErrorMessage() + "." };

    // The size on disk bounds nothing for a pipe or a device; the read itself stops one byte past the limit.
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, largestStateFileSize + 1);
    if ((juce::int64) block.getSize() > largestStateFileSize)
        return RenderFailure{ ExitCode::stateUnusable, "State file " + name + " was refused: it is far too large to be a saved Quillmote state." };

    if (const auto problem = findStateProblem (block); problem.isNotEmpty())
        return RenderFailure{ ExitCode::stateUnusable, "State file " + name + " was refused: " + problem + ". Nothing of it was applied." };

    return block;
}
