#pragma once

#include "input/AudioFiles.h"
#include "output/OutputFiles.h"
#include "command/RenderSummary.h"
#include "output/tags/FileTags.h"

/** One render's result: what it measured, or why it did not happen. */
using RunResult = std::variant<RenderReport, RenderFailure>;

/** Runs audio through a prepared processor into a pending file and checks the file reads back whole. The
    report comes back with its measurements and format; the caller names what was rendered. Stops with
    ExitCode::interrupted, leaving the pending file to be removed, when Ctrl-C asks. */
RunResult renderIntoFile (QuillmoteAudioProcessor& processor,
                          RenderFormats& formats,
                          PendingFile& audioFile,
                          const OutputFormat& outputFormat,
                          double sampleRate,
                          int numChannels,
                          juce::int64 lengthInSamples,
                          int blockSize,
                          const BlockSource& source,
                          const BlockSink& alsoTake,
                          const ProgressCallback& progress);

/** A file render checked and ready to run: INPUT open, OUTPUT allowed, OUTPUT's format chosen. */
struct FileRenderPlan
{
    juce::File input;
    juce::File output;
    InputFile inputFile;
    OutputFormat outputFormat;
    /** What INPUT carries for OUTPUT; nothing with --no-tags. */
    FileTags tags;

    double getAudioSeconds() const { return (double) inputFile.reader->lengthInSamples / inputFile.reader->sampleRate; }
};

/** Makes every check of INPUT and OUTPUT that comes before the first byte is written. */
std::variant<FileRenderPlan, RenderFailure> planFileRender (RenderFormats& formats,
                                                            const juce::File& input,
                                                            const juce::File& output,
                                                            const RenderOptions& options);

/** Renders a planned file with a processor that holds its settings; the audio waits in audioFile for commit. */
RunResult runFileRender (FileRenderPlan& plan,
                         QuillmoteAudioProcessor& processor,
                         RenderFormats& formats,
                         PendingFile& audioFile,
                         int blockSize,
                         const ProgressCallback& progress);

/** Moves every finished file into place, in the order given (the audio last). */
std::optional<RenderFailure> commitAll (std::initializer_list<PendingFile*> files);
