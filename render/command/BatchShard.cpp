#include "command/BatchShard.h"

#include <algorithm>

std::vector<juce::File> orderForShards (std::vector<juce::File> inputs)
{
    // UTF-8 compared byte by byte is code point order: the same on every machine and in every locale.
    std::stable_sort (inputs.begin(), inputs.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getFullPathName().toStdString() < b.getFullPathName().toStdString(); });
    return inputs;
}
