#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <memory>
#include <optional>
#include <vector>

/** Loudness and peaks of a whole stream as ITU-R BS.1770-4 and EBU R 128 define them. Levels that silence has
    no number for (its loudness, or the peak of nothing) are left empty. */
struct LoudnessReading
{
    /** Integrated (programme) loudness in LUFS. */
    std::optional<double> integratedLufs;
    /** Loudness range in LU; empty together with the integrated loudness. */
    std::optional<double> rangeLu;
    /** The largest peak between samples too, as a converter rebuilds the wave, in dBTP. */
    std::optional<double> truePeakDb;
    /** The largest sample magnitude in dBFS. */
    std::optional<double> samplePeakDb;
};

/** Feeds blocks of audio to libebur128 and reads the whole stream's levels at the end. */
class LoudnessMeter
{
public:
    /** What a meter measures: everything the summary shows, or only what a delivery's search needs. */
    enum class Scope
    {
        everything,
        loudnessAndTruePeak,
        loudness
    };

    LoudnessMeter (int numChannels, double sampleRate, Scope scope = Scope::everything);
    ~LoudnessMeter();

    /** Measures frames of all channels' samples side by side (left, right, left, right...). */
    void addInterleaved (const float* frames, int numFrames);

    /** The levels of everything added so far. */
    LoudnessReading read() const;

    /** The integrated loudness of several meters' streams measured as one programme, as EBU R 128 measures an
        album: every block of every stream gated together. None for silence. */
    static std::optional<double> readCombinedLoudness (const std::vector<const LoudnessMeter*>& meters);

private:
    struct StateDeleter
    {
        void operator() (ebur128_state* state) const noexcept;
    };

    std::unique_ptr<ebur128_state, StateDeleter> state;
    int numChannels;
};
