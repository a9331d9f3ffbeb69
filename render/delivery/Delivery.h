#pragma once

#include "delivery/TargetSearch.h"
#include "job/OfflineRenderer.h"
#include "measuring/LoudnessMeter.h"
#include "shared/ExitCodes.h"

#include <variant>
#include <vector>

/** What a delivery's output, measured as written, must meet. */
struct OutputLimits
{
    /** The loudness and how close to it; none for a true-peak limit alone, or a file of an album. */
    std::optional<double> loudnessLufs;
    double loudnessTolerance = 0.05;
    /** The highest true peak, the margin under the limit included. */
    double truePeakCapDb = 0.0;

    /** How far to move the output gain so that a render that measured this meets the limits; none when it does. */
    std::optional<float> findCorrection (const LoudnessReading& written) const;
};

/** A delivery asked for: the target, which of drive, ceiling and output the search may choose (the colour is always
    kept), and the settings everything else comes from (a state, the values given). */
struct DeliveryRequest
{
    DeliveryTarget target;
    bool choosesDrive = true;
    bool choosesCeiling = true;
    bool choosesOutput = true;
    ProcessorSettings base;
};

/** Audio held in memory for the search's passes, which read it again and again, two at a time. */
struct DeliveryAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;

    /** The audio as a source any number of threads may read at once. */
    SourceAudio asSource() const;
};

/** The settings found: the base with the chosen drive, ceiling and output, and how they were found. */
struct DeliveredSettings
{
    ProcessorSettings settings;
    ChosenSettings chosen;
};

/** Finds the settings that deliver the audio (one file, or an album's files with one setting for all) to the
    target, running candidates on the processors given (two run two at once). An unreachable target, or silence,
    is a failure with ExitCode::targetUnreachable that says what is reachable. */
std::variant<DeliveredSettings, RenderFailure> findDeliverySettings (const DeliveryRequest& request,
                                                                     const std::vector<const DeliveryAudio*>& audio,
                                                                     int blockSize,
                                                                     const std::vector<QuillmoteAudioProcessor*>& processors);

/** The settings with the output gain moved by a correction, for a render whose written output missed by that much. */
ProcessorSettings correctOutputGain (const DeliveredSettings& delivered, float correctionDb);
