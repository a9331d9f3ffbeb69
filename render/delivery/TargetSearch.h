#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

/** What a delivery must reach: an integrated loudness (or none, for a true-peak limit alone) and a true-peak limit. */
struct DeliveryTarget
{
    std::optional<double> loudnessLufs;
    double truePeakLimitDb = -1.0;
};

/** How far under the limit asked for the search holds its own meter's true peak. ffmpeg's ebur128 (peak=true), which
    delivery tools check with, reads the true peak of clipped material up to 0.68 dB higher than libebur128 on the
    test material (libebur128 interpolates 4x with a short filter; ffmpeg resamples to 192 kHz), and as close as a
    hundredth of a dB on unclipped material; this leaves room for that and for the dither of the file as written. */
inline constexpr double truePeakMarginDb = 0.8;

/** A parameter the search may move, or one it keeps. */
struct SearchParameter
{
    /** Chosen by the search, or kept at home. */
    bool free = true;
    /** The value kept, or where a free parameter starts. */
    float home = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

/** The question: the target, and which of drive, ceiling and output are the search's to choose. */
struct SearchProblem
{
    DeliveryTarget target;
    SearchParameter drive, ceiling, output;
};

/** Settings the search measures: drive and ceiling, the output gain at 0 dB. */
struct Candidate
{
    float drive = 0.0f;
    float ceiling = 0.0f;

    bool operator== (const Candidate& other) const { return drive == other.drive && ceiling == other.ceiling; }
};

/** What one pass at a candidate measured at the output: loudness and true peak, none for silence. */
struct Measurement
{
    std::optional<double> loudnessLufs;
    std::optional<double> truePeakDb;
};

/** Measures candidates (each a whole pass over the audio), returning one measurement per candidate in order. The
    search hands over two at a time, so two cores can take one each; the answer never depends on how they ran. */
using EvaluateCandidates = std::function<std::vector<Measurement> (const std::vector<Candidate>&)>;

/** The settings chosen, with what they are expected to give at the output. */
struct ChosenSettings
{
    float drive = 0.0f;
    float ceiling = 0.0f;
    float output = 0.0f;
    /** The loudness and true peak the chosen candidate measured, moved by the output gain. */
    std::optional<double> expectedLufs;
    std::optional<double> expectedTruePeakDb;
    /** Passes over the audio the search took. */
    int passes = 0;
};

/** No setting within the ranges reaches the target: why, and what is reachable. */
struct Unreachable
{
    juce::String reason;
    int passes = 0;
};

using SearchOutcome = std::variant<ChosenSettings, Unreachable>;

/** Finds drive, ceiling and output for a target, measuring candidates through evaluate. With a loudness target it
    looks for the least clipping whose output, brought to the loudness by the output gain (or by the ceiling where
    the output is kept), has its true peak at most truePeakMarginDb under the limit; with a limit alone, the
    highest ceiling that meets it. Deterministic: the same measurements give the same answer. */
SearchOutcome searchSettings (const SearchProblem& problem, const EvaluateCandidates& evaluate);

/** The output gain in dB that brings a measurement to the target loudness, held within the output's range; the
    output's home when it is kept. */
float findOutputGain (const SearchProblem& problem, const Measurement& measured);
