/*
 * Feeds interleaved audio into a libebur128 state and turns what the library measured into
 * optional levels. The scope given at construction fixes the library's modes, and read() asks the
 * state for those modes before taking a figure. Silence ends as an empty value rather than minus
 * infinity. When no state could be created, adding does nothing and reading gives an empty result.
 * The combined loudness borrows the states of several meters, which keep their ownership.
 */
#include "measuring/LoudnessMeter.h"

#include <cmath>

namespace
{
constexpr int everyMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK;
// The range and the sample peak cost little, but a search pass has no use for them.
constexpr int searchModes = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

int modesFor (LoudnessMeter::Scope scope)
{
    switch (scope)
    {
        case LoudnessMeter::Scope::loudnessAndTruePeak:
            return searchModes;
        case LoudnessMeter::Scope::loudness:
            return EBUR128_MODE_I;
        case LoudnessMeter::Scope::everything:
            break;
    }
    return everyMode;
}

/** A finite level, or nothing: libebur128 reads silence as minus infinity. */
std::optional<double> finiteOrNothing (double value)
{
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

// A magnitude of 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero has no logarithm, so a silent stream
// gets no peak.
std::optional<double> peakToDecibels (double peak)
{
    return peak > 0.0 ? std::optional<double> (20.0 * std::log10 (peak)) : std::nullopt;
}

/** The largest of one per-channel peak reading over all channels. */
double largestPeak (ebur128_state* state, int numChannels, int (*readPeak) (ebur128_state*, unsigned int, double*))
{
    double largest = 0.0;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        double peak = 0.0;
        // A channel whose reading fails is passed over, so it cannot raise the result; if every
        // one fails, the peak is 0 and ends up empty.
        if (readPeak (state, (unsigned int) channel, &peak) == EBUR128_SUCCESS)
            largest = std::max (largest, peak);
    }
    return largest;
}
} // namespace

void LoudnessMeter::StateDeleter::operator() (ebur128_state* stateToDestroy) const noexcept
{
    // The library takes the pointer's address to null it after freeing; here that touches only the
    // local parameter.
    ebur128_destroy (&stateToDestroy);
}

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, Scope scope)
    : state (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), modesFor (scope)))
    , numChannels (channels)
{
    // Only an unsupported rate or an exhausted memory make libebur128 refuse; the readers checked the rate.
    jassert (state != nullptr);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addInterleaved (const float* frames, int numFrames)
{
    if (state != nullptr)
        ebur128_add_frames_float (state.get(), frames, (size_t) numFrames);
}

LoudnessReading LoudnessMeter::read() const
{
    LoudnessReading reading;
    if (state == nullptr)
        return reading;

    double integrated = -HUGE_VAL;
    if (ebur128_loudness_global (state.get(), &integrated) == EBUR128_SUCCESS)
        reading.integratedLufs = finiteOrNothing (integrated);

    double range = 0.0;
    // libebur128's modes share bits, so the whole mask is compared: a plain non-zero test would
    // pass on a bit that another mode had set.
    if (reading.integratedLufs.has_value() && (state->mode & EBUR128_MODE_LRA) == EBUR128_MODE_LRA && ebur128_loudness_range (state.get(), &range) == EBUR128_SUCCESS)
        reading.rangeLu = range;

    if ((state->mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK)
        reading.truePeakDb = peakToDecibels (largestPeak (state.get(), numChannels, ebur128_true_peak));
    // The library's true-peak mode contains the sample-peak bits, so this figure is filled in for
    // loudnessAndTruePeak as well, and stays empty only for loudness.
    if ((state->mode & EBUR128_MODE_SAMPLE_PEAK) == EBUR128_MODE_SAMPLE_PEAK)
        reading.samplePeakDb = peakToDecibels (largestPeak (state.get(), numChannels, ebur128_sample_peak));
    return reading;
}

std::optional<double> LoudnessMeter::readCombinedLoudness (const std::vector<const LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    for (const auto* meter : meters)
        if (meter->state != nullptr)
            states.push_back (meter->state.get());

    double integrated = -HUGE_VAL;
    // An empty list, or one whose meters all lack a state, gives no loudness.
    if (states.empty() || ebur128_loudness_global_multiple (states.data(), states.size(), &integrated) != EBUR128_SUCCESS)
        return std::nullopt;
    return finiteOrNothing (integrated);
}
