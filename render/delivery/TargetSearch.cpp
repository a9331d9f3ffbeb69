#include "delivery/TargetSearch.h"

#include <algorithm>
#include <cmath>

// The output gain comes last in the chain, after the ceiling guard: it scales the output and nothing else. So one pass
// at output 0 dB gives the loudness L and true peak T of every output gain g, as L + g and T + g, and the question
// left is one-dimensional: how much clipping brings the peak-to-loudness ratio T - L under what the target allows.
// Drive and ceiling act on the clipping mostly through their difference k = drive - ceiling (the clipper's curve
// scales with the ceiling; only its 10 ms detector reads absolute levels), so k is the search's axis and every answer
// is measured, never modelled.
namespace
{
// Rounds of two candidates before the search settles for the best it has.
constexpr int maximumRounds = 6;
// Where the output gain cannot place the loudness exactly (it is kept), how close the loudness must come.
constexpr double loudnessTolerance = 0.03;
// How far under the cap a true peak may land and still count as found: less clipping than that is left unused.
constexpr double peakBand = 0.3;
// Where within the band the search aims.
constexpr double aimUnderCap = 0.1;
// The largest step one round takes along its axis, in dB.
constexpr double maximumStep = 12.0;

/** What the search moves and how a measurement reads along it. */
enum class Mode
{
    /** A loudness target with clipping to choose: the axis is k = drive - ceiling; the quantity L - T rises with it. */
    clipping,
    /** A loudness target with the output kept and one of drive and ceiling free: the axis is that parameter; the
        quantity is the loudness reached. */
    level,
    /** A true-peak limit alone: the axis is the ceiling; the quantity is the true peak reached. */
    truePeak,
    /** Only the output gain is free: one pass says all. */
    gainOnly
};

struct Sample
{
    double x;
    Candidate candidate;
    Measurement measured;
};

juce::String formatDb (double value, int decimals = 1)
{
    return (value > 0.0 ? "+" : "") + juce::String (value, decimals);
}

class Search
{
public:
    Search (const SearchProblem& problemToSolve, const EvaluateCandidates& evaluateCandidates)
        : problem (problemToSolve)
        , evaluate (evaluateCandidates)
        , cap (problemToSolve.target.truePeakLimitDb - truePeakMarginDb)
        , mode (chooseMode (problemToSolve))
    {
        const auto& drive = problem.drive;
        const auto& ceiling = problem.ceiling;
        switch (mode)
        {
            case Mode::clipping:
                lowest = drive.home - ceiling.home;
                highest = (drive.free ? drive.maximum : drive.home) - (ceiling.free ? ceiling.minimum : ceiling.home);
                break;
            case Mode::level:
                lowest = freeLevelParameter().minimum;
                highest = freeLevelParameter().maximum;
                break;
            case Mode::truePeak:
                lowest = ceiling.minimum;
                highest = ceiling.maximum;
                break;
            case Mode::gainOnly:
                lowest = highest = 0.0;
                break;
        }
    }

    SearchOutcome run()
    {
        auto proposals = firstRound();
        for (int round = 0; round < maximumRounds && ! proposals.empty(); ++round)
        {
            measure (proposals);
            if (auto outcome = settle())
                return *outcome;
            proposals = nextRound();
        }
        return giveUp();
    }

private:
    static Mode chooseMode (const SearchProblem& problem)
    {
        if (! problem.target.loudnessLufs.has_value())
            return problem.ceiling.free ? Mode::truePeak : Mode::gainOnly;
        if (! problem.drive.free && ! problem.ceiling.free)
            return Mode::gainOnly;
        // With the output kept, the loudness decides the drive (or the ceiling, where the drive is kept too).
        return problem.output.free ? Mode::clipping : Mode::level;
    }

    const SearchParameter& freeLevelParameter() const { return problem.drive.free ? problem.drive : problem.ceiling; }

    double targetLoudness() const { return problem.target.loudnessLufs.value_or (0.0); }

    /** The peak-to-loudness ratio the target leaves room for. */
    double allowedRatio() const { return cap - targetLoudness(); }

    std::vector<double> firstRound() const
    {
        switch (mode)
        {
            case Mode::clipping:
                return { lowest, lowest + 6.0 };
            case Mode::level:
            {
                const double home = freeLevelParameter().home;
                return { home, home < highest - 3.0 ? home + 3.0 : home - 3.0 };
            }
            case Mode::truePeak:
                return { highest, highest - 3.0 };
            case Mode::gainOnly:
                break;
        }
        return { 0.0 };
    }

    /** The candidate for a point of the axis; in clipping mode the ceiling also places the level where the output
        gain alone cannot. */
    Candidate place (double x) const
    {
        const auto& drive = problem.drive;
        const auto& ceiling = problem.ceiling;
        Candidate candidate{ drive.home, ceiling.home };
        switch (mode)
        {
            case Mode::level:
                if (! drive.free)
                {
                    candidate.ceiling = (float) x;
                    break;
                }
                candidate.drive = (float) x;
                if (ceiling.free)
                    candidate.ceiling = placeCeilingUnderCap (x);
                break;
            case Mode::truePeak:
                candidate.ceiling = (float) x;
                break;
            case Mode::gainOnly:
                break;
            case Mode::clipping:
            {
                auto c = (double) placeCeiling (x);
                auto d = drive.free ? x + c : (double) drive.home;
                if (! ceiling.free)
                    c = ceiling.home;
                else if (! drive.free)
                    c = d - x;
                if (d > drive.maximum || d < drive.minimum)
                {
                    d = juce::jlimit ((double) drive.minimum, (double) drive.maximum, d);
                    if (ceiling.free)
                        c = d - x;
                }
                candidate.drive = (float) d;
                candidate.ceiling = (float) juce::jlimit ((double) ceiling.minimum, (double) ceiling.maximum, c);
                break;
            }
        }
        return candidate;
    }

    /** Where the ceiling goes for a clipping amount: home, unless the output gain cannot bring the level to the
        target from there (or is kept), judged by the measured sample nearest in clipping. */
    float placeCeiling (double x) const
    {
        const auto& ceiling = problem.ceiling;
        const auto nearest = findNearest (x);
        if (! ceiling.free || nearest == nullptr || ! nearest->measured.loudnessLufs.has_value())
            return ceiling.home;

        // Loudness relative to the ceiling, for this much clipping: the clipper's curve scales with the ceiling.
        const auto relative = *nearest->measured.loudnessLufs - nearest->candidate.ceiling;
        const auto& output = problem.output;
        if (! output.free)
            return (float) (targetLoudness() - output.home - relative);

        const auto gain = targetLoudness() - (ceiling.home + relative);
        if (gain > output.maximum)
            return (float) (targetLoudness() - output.maximum - relative);
        if (gain < output.minimum)
            return (float) (targetLoudness() - output.minimum - relative);
        return ceiling.home;
    }

    /** With the output kept and both drive and ceiling free, the drive sets the loudness and the ceiling the true
        peak: as high as the cap allows (the least clipping), moved from the nearest sample's by what its peak
        missed the aim by. */
    float placeCeilingUnderCap (double x) const
    {
        const auto& ceiling = problem.ceiling;
        const auto nearest = findNearest (x);
        if (nearest == nullptr || ! nearest->measured.truePeakDb.has_value())
            return ceiling.maximum;
        const auto missed = *nearest->measured.truePeakDb + gainFor (*nearest) - (cap - aimUnderCap);
        return (float) juce::jlimit ((double) ceiling.minimum, (double) ceiling.maximum, nearest->candidate.ceiling - missed);
    }

    const Sample* findNearest (double x) const
    {
        const Sample* nearest = nullptr;
        for (const auto& sample : samples)
            if (nearest == nullptr || std::abs (sample.x - x) < std::abs (nearest->x - x))
                nearest = &sample;
        return nearest;
    }

    double axisOf (const Candidate& candidate) const
    {
        switch (mode)
        {
            case Mode::clipping:
                return (double) candidate.drive - candidate.ceiling;
            case Mode::level:
                return problem.drive.free ? candidate.drive : candidate.ceiling;
            case Mode::truePeak:
                return candidate.ceiling;
            case Mode::gainOnly:
                break;
        }
        return 0.0;
    }

    void measure (const std::vector<double>& points)
    {
        std::vector<Candidate> candidates;
        for (const auto x : points)
        {
            const auto candidate = place (x);
            const auto known = std::any_of (samples.begin(), samples.end(), [&] (const Sample& s)
                                            { return s.candidate == candidate; }) ||
                               std::find (candidates.begin(), candidates.end(), candidate) != candidates.end();
            if (! known)
                candidates.push_back (candidate);
        }
        if (candidates.empty())
        {
            stalled = true;
            return;
        }

        const auto measured = evaluate (candidates);
        jassert (measured.size() == candidates.size());
        passes += (int) candidates.size();
        for (size_t i = 0; i < candidates.size() && i < measured.size(); ++i)
            samples.push_back ({ axisOf (candidates[i]), candidates[i], measured[i] });
    }

    double gainFor (const Sample& sample) const { return findOutputGain (problem, sample.measured); }

    /** The quantity that rises along the axis; nothing for silence. */
    std::optional<double> quantity (const Sample& sample) const
    {
        const auto& m = sample.measured;
        switch (mode)
        {
            case Mode::clipping:
                if (m.loudnessLufs.has_value() && m.truePeakDb.has_value())
                    return *m.loudnessLufs - *m.truePeakDb;
                return std::nullopt;
            case Mode::level:
                if (m.loudnessLufs.has_value())
                    return *m.loudnessLufs + gainFor (sample);
                return std::nullopt;
            case Mode::truePeak:
                if (m.truePeakDb.has_value())
                    return *m.truePeakDb + gainFor (sample);
                return std::nullopt;
            case Mode::gainOnly:
                break;
        }
        return std::nullopt;
    }

    double aim() const
    {
        switch (mode)
        {
            case Mode::clipping:
                return aimUnderCap - allowedRatio();
            case Mode::level:
                return targetLoudness();
            case Mode::truePeak:
                return cap - aimUnderCap;
            case Mode::gainOnly:
                break;
        }
        return 0.0;
    }

    /** The output meets the target: loudness on it, true peak under the cap. */
    bool meetsTarget (const Sample& sample) const
    {
        const auto& m = sample.measured;
        const auto gain = gainFor (sample);
        if (problem.target.loudnessLufs.has_value() && (! m.loudnessLufs.has_value() || std::abs (*m.loudnessLufs + gain - targetLoudness()) > loudnessTolerance))
            return false;
        return ! m.truePeakDb.has_value() || *m.truePeakDb + gain <= cap;
    }

    /** Meets the target without leaving more than the band unused: more clipping than needed, or a ceiling lower
        than needed, is not an answer while a better one is in reach. */
    bool isAnswer (const Sample& sample) const
    {
        if (! meetsTarget (sample))
            return false;
        const auto q = quantity (sample);
        switch (mode)
        {
            case Mode::clipping:
                return sample.x <= lowest + 1.0e-3 || ! q.has_value() || *q <= -allowedRatio() + peakBand;
            case Mode::truePeak:
                return sample.x >= highest - 1.0e-3 || ! q.has_value() || *q >= cap - peakBand;
            case Mode::level:
            case Mode::gainOnly:
                break;
        }
        return true;
    }

    /** Of two samples that meet the target, the one with less clipping (or the higher ceiling). */
    bool better (const Sample& a, const Sample& b) const
    {
        if (mode == Mode::truePeak)
            return a.x > b.x;
        if (mode == Mode::level)
            return std::abs (*quantity (a) - aim()) < std::abs (*quantity (b) - aim());
        return a.x < b.x;
    }

    ChosenSettings choose (const Sample& sample) const
    {
        const auto gain = gainFor (sample);
        const auto& m = sample.measured;
        ChosenSettings chosen;
        chosen.drive = sample.candidate.drive;
        chosen.ceiling = sample.candidate.ceiling;
        chosen.output = (float) gain;
        if (m.loudnessLufs.has_value())
            chosen.expectedLufs = *m.loudnessLufs + gain;
        if (m.truePeakDb.has_value())
            chosen.expectedTruePeakDb = *m.truePeakDb + gain;
        chosen.passes = passes;
        return chosen;
    }

    const Sample* bestMeeting (bool answersOnly) const
    {
        const Sample* best = nullptr;
        for (const auto& sample : samples)
            if ((answersOnly ? isAnswer (sample) : meetsTarget (sample)) && (best == nullptr || better (sample, *best)))
                best = &sample;
        return best;
    }

    std::optional<SearchOutcome> settle() const
    {
        if (problem.target.loudnessLufs.has_value())
            for (const auto& sample : samples)
                if (! sample.measured.loudnessLufs.has_value())
                    return Unreachable{ "It is silent (or too quiet to measure), and silence has no loudness to bring to " + formatDb (targetLoudness()) + " LUFS.",
                                        passes };

        if (const auto* best = bestMeeting (true))
            return choose (*best);
        if (mode == Mode::gainOnly)
            return giveUp();
        if (auto reason = findUnreachable())
            return Unreachable{ *reason, passes };
        return std::nullopt;
    }

    /** Why the target is out of reach, once a sample at the end of the axis proves it. */
    std::optional<juce::String> findUnreachable() const
    {
        const auto limitText = formatDb (problem.target.truePeakLimitDb) + " dBTP";
        for (const auto& sample : samples)
        {
            const auto q = quantity (sample);
            if (! q.has_value())
                continue;
            const auto atTop = sample.x >= highest - 1.0e-3;
            const auto atBottom = sample.x <= lowest + 1.0e-3;
            const auto& m = sample.measured;
            switch (mode)
            {
                case Mode::clipping:
                    if (atTop && *q < -allowedRatio())
                        return "The loudest this file reaches under " + limitText + " is " + formatDb (loudestReachable()) + " LUFS.";
                    break;
                case Mode::truePeak:
                    if (atBottom && *q > cap)
                        return "The lowest true peak this file reaches with these settings is " + formatDb (*m.truePeakDb + gainFor (sample), 2) + " dBTP.";
                    break;
                case Mode::level:
                    if (atTop && *q < targetLoudness() - loudnessTolerance)
                        return "The loudest this file reaches with the output kept at " + formatDb (problem.output.home) + " dB is " + formatDb (*q) + " LUFS.";
                    if (atBottom && *q > targetLoudness() + loudnessTolerance)
                        return "The quietest this file reaches with the output kept at " + formatDb (problem.output.home) + " dB is " + formatDb (*q) + " LUFS.";
                    if (std::abs (*q - targetLoudness()) <= loudnessTolerance && m.truePeakDb.has_value() && *m.truePeakDb + gainFor (sample) > cap && (! problem.drive.free || ! problem.ceiling.free || sample.candidate.ceiling <= problem.ceiling.minimum + 1.0e-3f))
                        return "At " + formatDb (targetLoudness()) + " LUFS with the output kept at " + formatDb (problem.output.home) + " dB its true peak reaches " + formatDb (*m.truePeakDb + gainFor (sample), 2) + " dBTP; free the output or the drive to clip more.";
                    break;
                case Mode::gainOnly:
                    break;
            }
        }
        return std::nullopt;
    }

    /** The loudest output any measured sample gives under the cap, within the output's range. */
    double loudestReachable() const
    {
        auto loudest = -HUGE_VAL;
        for (const auto& sample : samples)
        {
            const auto& m = sample.measured;
            if (! m.loudnessLufs.has_value() || ! m.truePeakDb.has_value())
                continue;
            const auto& output = problem.output;
            const auto room = cap - *m.truePeakDb;
            const auto gain = output.free ? juce::jmin ((double) output.maximum, room) : (double) output.home;
            if (*m.truePeakDb + gain <= cap + 1.0e-9)
                loudest = juce::jmax (loudest, *m.loudnessLufs + gain);
        }
        return loudest;
    }

    SearchOutcome giveUp() const
    {
        if (const auto* best = bestMeeting (false))
            return choose (*best);
        if (auto reason = findUnreachable())
            return Unreachable{ *reason, passes };
        if (mode == Mode::gainOnly && ! samples.empty())
        {
            const auto& m = samples.front().measured;
            if (m.loudnessLufs.has_value() && m.truePeakDb.has_value())
                return Unreachable{ "With drive and ceiling kept, the output gain would have to be " + formatDb (targetLoudness() - *m.loudnessLufs) + " dB and the true peak would reach " + formatDb (*m.truePeakDb + targetLoudness() - *m.loudnessLufs, 2) + " dBTP; the output gain reaches " + formatDb (problem.output.minimum, 0) + " to " + formatDb (problem.output.maximum, 0) + " dB.",
                                    passes };
        }
        if (mode == Mode::clipping)
            return Unreachable{ "The loudest this file reaches under " + formatDb (problem.target.truePeakLimitDb) + " dBTP is " + formatDb (loudestReachable()) + " LUFS.", passes };
        return Unreachable{ "No setting within the parameters' ranges reaches the target.", passes };
    }

    /** The next round's two points: the one the measurements point to, and a second a little further the same way,
        so that a step that falls short is made up within the round. */
    std::vector<double> nextRound() const
    {
        if (stalled || mode == Mode::gainOnly)
            return {};
        const auto target = aim();

        const Sample* below = nullptr; // the highest point that falls short of the aim
        const Sample* above = nullptr; // the lowest point that reaches it
        for (const auto& sample : samples)
        {
            const auto q = quantity (sample);
            if (! q.has_value())
                continue;
            if (*q < target && (below == nullptr || sample.x > below->x))
                below = &sample;
            if (*q >= target && (above == nullptr || sample.x < above->x))
                above = &sample;
        }

        double x = 0.0, from = 0.0;
        if (below != nullptr && above != nullptr && below->x < above->x)
        {
            const auto qb = *quantity (*below), qa = *quantity (*above);
            const auto fraction = qa > qb ? (target - qb) / (qa - qb) : 0.5;
            x = below->x + fraction * (above->x - below->x);
            // The second point goes part of the way towards the side that meets the target: clipping pays little
            // at first and more as it deepens, so a straight line between two points falls short of the answer.
            const auto safeSide = mode == Mode::truePeak ? below->x : above->x;
            return { juce::jlimit (lowest, highest, x), juce::jlimit (lowest, highest, x + 0.4 * (safeSide - x)) };
        }
        else
        {
            const auto* start = below != nullptr ? below : above;
            if (start == nullptr)
                return {};
            from = start->x;
            x = start->x + (target - *quantity (*start)) / findSlope (*start);
        }

        x = juce::jlimit (from - maximumStep, from + maximumStep, x);
        const auto step = x - from;
        const auto hedge = juce::jlimit (0.05, 1.5, 0.3 * std::abs (step)) * (step >= 0.0 ? 1.0 : -1.0);
        return { juce::jlimit (lowest, highest, x), juce::jlimit (lowest, highest, x + hedge) };
    }

    /** The quantity's rise per dB along the axis near a sample: measured from its nearest neighbour where that
        rises, else what the chain typically gives. */
    double findSlope (const Sample& from) const
    {
        const auto typical = mode == Mode::clipping ? 0.5 : 1.0;
        const Sample* neighbour = nullptr;
        for (const auto& sample : samples)
            if (&sample != &from && quantity (sample).has_value() && std::abs (sample.x - from.x) > 1.0e-3 && (neighbour == nullptr || std::abs (sample.x - from.x) < std::abs (neighbour->x - from.x)))
                neighbour = &sample;
        if (neighbour == nullptr)
            return typical;
        const auto slope = (*quantity (*neighbour) - *quantity (from)) / (neighbour->x - from.x);
        // A flat stretch (no clipping yet) says nothing about where clipping starts to pay.
        return slope > 0.05 ? slope : typical;
    }

    const SearchProblem& problem;
    const EvaluateCandidates& evaluate;
    const double cap;
    const Mode mode;
    double lowest = 0.0, highest = 0.0;
    std::vector<Sample> samples;
    int passes = 0;
    bool stalled = false;
};
} // namespace

float findOutputGain (const SearchProblem& problem, const Measurement& measured)
{
    const auto& output = problem.output;
    if (! output.free || ! problem.target.loudnessLufs.has_value() || ! measured.loudnessLufs.has_value())
        return output.home;
    return (float) juce::jlimit ((double) output.minimum, (double) output.maximum, *problem.target.loudnessLufs - *measured.loudnessLufs);
}

SearchOutcome searchSettings (const SearchProblem& problem, const EvaluateCandidates& evaluate)
{
    return Search (problem, evaluate).run();
}
