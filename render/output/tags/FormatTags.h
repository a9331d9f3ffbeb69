#pragma once

// The per-format halves of FileTags: chunk files (WAV, AIFF) and FLAC.

#include "output/tags/FileTags.h"

/** The chunks of a WAV or AIFF file that carry text, cue points or markers, with the common fields read from them. */
FileTags readChunkTags (const juce::File& file, TagFormat format);

/** The chunks a WAV or AIFF output gets: the input's own (same format) or ones made from the common fields. */
std::vector<RawChunk> makeOutputChunks (TagFormat outputFormat, const FileTags& tags, const ProcessingNote& note);

/** Appends chunks after the audio of a finished WAV or AIFF file and corrects its header's size. */
std::optional<juce::String> appendChunks (const juce::File& file, TagFormat format, const std::vector<RawChunk>& chunks);

/** A FLAC file's Vorbis comments and pictures, with the common fields read from them. */
FileTags readFlacTags (const juce::File& file);

/** Puts Vorbis comments and pictures into a finished FLAC file. */
std::optional<juce::String> writeFlacTags (const juce::File& file, const juce::StringArray& vorbisComments, const std::vector<EmbeddedPicture>& pictures);
