#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One of the equal parts --shard K/N splits a batch into, so that the tasks of a scheduler's array job each render
    their own files without knowing of each other. K counts from 0, as SLURM_ARRAY_TASK_ID does under --array=0-(N-1). */
struct BatchShard
{
    int index = 0;
    int count = 1;

    /** Whether the file at this position of the batch's shard order falls to this shard: every count-th file from
        the index-th, so that a folder's files (an album's tracks, often alike in length) spread over the tasks. */
    bool takes (size_t position) const { return position % (size_t) count == (size_t) index; }

    /** "2/8", as the option is written. */
    juce::String describe() const { return juce::String (index) + "/" + juce::String (count); }
};

/** The most parts --shard splits a batch into. */
inline constexpr int maximumShards = 1000000;

/** The batch's files in the order every shard agrees on whatever order they were named in: by full path, byte by
    byte (not by locale, which differs between machines). */
std::vector<juce::File> orderForShards (std::vector<juce::File> inputs);
