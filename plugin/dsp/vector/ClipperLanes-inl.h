// The clipping curve over a vector of lanes: the scalar saturator's operations, with shortcuts that stay far inside
// the clipper's bound. The knee position is scaled by the span's reciprocal and each exponent is one multiply-add
// from it, the ratio's terms are a minimum and a maximum, and the powers differ from the maths library's by at most
// a unit in the last place. Where the second saturator's inputs all lie below its threshold (always, in the
// plug-in), its power takes log2 of its input from the first saturator's logarithm and root instead of a second
// logarithm. The instructions per vector set the speed here (tools/kernel-instructions.py counts
// them), so every one saved counts.
//
// Compiled once per instruction set (see VectorKernels.cpp), hence the include guard that toggles per target.

#if defined(QUILLMOTE_CLIPPER_LANES_INL_H) == defined(HWY_TARGET_TOGGLE)
 #ifdef QUILLMOTE_CLIPPER_LANES_INL_H
  #undef QUILLMOTE_CLIPPER_LANES_INL_H
 #else
  #define QUILLMOTE_CLIPPER_LANES_INL_H
 #endif

 #include "dsp/CeilingClipper.h"
 #include "VectorPower-inl.h"

 #include <hwy/highway.h>

 #include <algorithm>
 #include <cstring>
 #include <type_traits>

 // The same instruction sets as the powers.
 #if HWY_NATIVE_FMA

HWY_BEFORE_NAMESPACE();
namespace quillmote::HWY_NAMESPACE
{
/** The saturators' exponents for a position from 0 (quiet) to 1 (loud) within the detector's span: the knee
    hardness is linear in the position, and so is each exponent. */
struct KneeExponents
{
    static constexpr float secondSaturatorShare = 1.0f - firstSaturatorShare;
    static constexpr float firstAtQuiet = exponentForShare (firstSaturatorShare * quietKneeHardness);
    static constexpr float firstPerPosition = exponentForShare (firstSaturatorShare * loudKneeHardness) - firstAtQuiet;
    static constexpr float secondAtQuiet = exponentForShare (secondSaturatorShare * quietKneeHardness);
    static constexpr float secondPerPosition = exponentForShare (secondSaturatorShare * loudKneeHardness) - secondAtQuiet;
};

/** Each lane's position within the detector's span, from 0 to 1. The mean square is never NaN (the detector sees
    only finite samples), so a minimum and a maximum clamp it. */
HWY_INLINE Floats kneePositionLanes (Floats meanSquare, const ClipperDetector& detector)
{
    const FloatTag floats;
    const auto unclamped = hn::Mul (hn::Sub (meanSquare, hn::Set (floats, detector.floor)), hn::Set (floats, 1.0f / detector.span));
    return hn::Min (hn::Max (unclamped, hn::Zero (floats)), hn::Set (floats, 1.0f));
}

/** The larger of two vectors lane by lane, keeping a when b is NaN, as the scalar peak does. */
HWY_INLINE Floats largerOf (Floats a, Floats b) { return hn::IfThenElse (hn::Lt (a, b), b, a); }

// An exact shortcut: with the ratio at most 0.2 and the exponent at least 11, the inner power is below 2^-25, so
// adding 1 rounds to exactly 1 and the root is exactly 1, as the scalar clipper finds too. Quiet passages fill
// whole vectors with such samples. The knee never gives an exponent under 11.
static_assert (KneeExponents::firstAtQuiet >= 11.0f && KneeExponents::secondAtQuiet >= 11.0f && KneeExponents::firstPerPosition > 0.0f
               && KneeExponents::secondPerPosition > 0.0f);

HWY_INLINE bool allNegligible (Floats ratio)
{
    const FloatTag floats;
    return hn::AllTrue (floats, hn::Le (ratio, hn::Set (floats, 0.2f)));
}

/** Whether a saturator's inputs all lie below its threshold (NaN aside), as the second saturator's do when the
    inner ceiling is below the ceiling: the first one never gives more than the inner ceiling. Its power then comes
    from the first one's logarithm and its root takes the below-threshold branch alone. */
template <bool value>
using InputsBelow = std::integral_constant<bool, value>;

/** The first half of a saturator: the power of the ratio of the magnitude and the threshold, the smaller over the
    larger, so that no power exceeds 1 and infinite inputs land exactly on the threshold. Reports instead that
    every lane's root is exactly 1. The exponents are the knee's; a NaN lane may take any ratio here, since the
    second half passes it on. */
HWY_INLINE Floats ratioPowerOf (Floats x, float threshold, Floats exponent, bool& negligible)
{
    const FloatTag floats;
    const auto magnitude = hn::Abs (x);
    const auto thresholds = hn::Set (floats, threshold);
    const auto ratio = hn::Div (hn::Min (magnitude, thresholds), hn::Max (magnitude, thresholds));

    negligible = allNegligible (ratio);
    if (negligible)
        return hn::Zero (floats);

    // Ratios too small for the power to reach 1 + ratio^exponent are raised to the smallest the power takes,
    // which leaves the sum, and so the root, exactly as it was.
    return ratioPower (hn::Max (ratio, hn::Set (floats, smallestPowerRatio)), exponent);
}

/** log2 smallestPowerRatio. */
constexpr float smallestPowerRatioLog2 = -7.0f;
static_assert (smallestPowerRatio == 0x1p-7f);

/** The second half: the root (power + 1)^(1 / exponent) and the saturated sample. */
template <bool inputsBelow>
HWY_INLINE Floats saturateWithPower (Floats x, float threshold, Floats exponent, Floats power, bool negligible, Floats& rootLog)
{
    const FloatTag floats;
    const auto one = hn::Set (floats, 1.0f);
    rootLog = negligible ? hn::Zero (floats) : rootLog2 (hn::Add (power, one), nearReciprocal (exponent));
    const auto root = negligible ? one : rootFromLog2 (rootLog);

    // Below: (t x) / (t root + 1e-20). Above: t / root with the sign of x, which is exactly the signed threshold
    // divided by the root, since division rounds the same way for either sign.
    const auto thresholds = hn::Set (floats, threshold);
    const auto belowNumerator = hn::Mul (thresholds, x);
    const auto belowDenominator = hn::Add (hn::Mul (thresholds, root), hn::Set (floats, 1.0e-20f));
    auto saturated = hn::Div (belowNumerator, belowDenominator);
    if constexpr (! inputsBelow)
    {
        const auto below = hn::Lt (hn::Abs (x), thresholds);
        saturated = hn::Div (hn::IfThenElse (below, belowNumerator, hn::CopySignToAbs (thresholds, x)), hn::IfThenElse (below, belowDenominator, root));
    }

    // The powers know nothing of NaN; pass it on as the scalar clipper does.
    return hn::IfThenElse (hn::Eq (x, x), saturated, x);
}

/** The first saturator's log2 ratio when the second's inputs all lie below its threshold, as a head (returned) and
    a tail: of the ratio of the smaller to the larger of |x| and t, as the scalar saturator takes it. Its sum is kept
    below the threshold, and 0 above it, for the second saturator's power. Reports instead that every lane's root is
    exactly 1. */
HWY_INLINE Floats firstLogKeepingIt (Floats x, float threshold, bool& negligible, Floats& logTail, float* keptLog)
{
    const FloatTag floats;
    const auto magnitude = hn::Abs (x);
    const auto thresholds = hn::Set (floats, threshold);
    const auto below = hn::Lt (magnitude, thresholds);
    const auto ratio = hn::Max (hn::Div (hn::Min (magnitude, thresholds), hn::Max (magnitude, thresholds)), hn::Set (floats, smallestPowerRatio));
    negligible = allNegligible (ratio);
    if (negligible)
    {
        // Every root is 1. Below the threshold any log2 under that of 0.2 leaves the second saturator's root at
        // exactly 1 too; above it, the second's ratio is t1 / t exactly.
        hn::Store (hn::IfThenElseZero (below, hn::Set (floats, smallestPowerRatioLog2)), floats, keptLog);
        logTail = hn::Zero (floats);
        return hn::Zero (floats);
    }

    const auto logHead = log2WithTail (ratio, logTail);
    hn::Store (hn::IfThenElseZero (below, hn::Add (logHead, logTail)), floats, keptLog);
    return logHead;
}

/** The second saturator's power from the first's kept log2: its input is x / root below the first threshold and
    t1 / root above, so log2 (y / t) is the kept log2 plus log2 (t1 / t) less log2 root. The root takes this power
    to 1 / 11.6 or less and adds it to 1, which damps its error far below the clipper's bound, so it is formed in
    single precision alone. */
HWY_INLINE Floats secondPowerFromKeptLog (Floats y, float threshold, Floats exponent, const float* keptLog, Floats firstRootLog, Floats thresholdsLog2,
                                          bool& negligible)
{
    const FloatTag floats;
    negligible = hn::AllTrue (floats, hn::Le (hn::Abs (y), hn::Set (floats, 0.2f * threshold)));
    if (negligible)
        return hn::Zero (floats);

    // Raised to log2 smallestPowerRatio, as the ratios are.
    const auto log2Ratio = hn::Max (hn::Add (hn::Load (floats, keptLog), hn::Sub (thresholdsLog2, firstRootLog)), hn::Set (floats, smallestPowerRatioLog2));
    return exp2Single (hn::Mul (exponent, log2Ratio));
}

/** Samples per chunk: each of a chunk's four passes is a long chain of dependent operations per vector, short
    enough that the processor works on several vectors' chains at once. A whole number of vectors of any width. */
constexpr int clipperChunkLength = 256;

/** A chunk's lanes between its passes, in one block: ARM64 then reaches every array from one register with a
    fixed offset, where separate arrays cost an address computation each per vector. */
struct ChunkLanes
{
    HWY_ALIGN float samples[clipperChunkLength];
    HWY_ALIGN float meanSquares[clipperChunkLength];
    HWY_ALIGN float firstExponents[clipperChunkLength];
    HWY_ALIGN float secondExponents[clipperChunkLength];
    HWY_ALIGN float powers[clipperChunkLength];
    HWY_ALIGN float keptLogs[clipperChunkLength];
    HWY_ALIGN float logHeads[clipperChunkLength];
    HWY_ALIGN float logTails[clipperChunkLength];
    HWY_ALIGN float rootLogs[clipperChunkLength];
    bool negligible[clipperChunkLength];
    bool firstNegligible[clipperChunkLength];
};

/** Up to clipperChunkLength samples through both saturators, a half saturator at a time, the last few in a
    zero-padded vector: a sample's result never depends on where the host's block boundaries fall. Returns the
    lanes' largest input magnitudes. */
HWY_INLINE Floats clipChunk (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling)
{
    const FloatTag floats;
    const auto width = static_cast<int> (hn::Lanes (floats));
    const auto paddedLength = (numSamples + width - 1) / width * width;

    ChunkLanes lanes;
    std::memcpy (lanes.samples, input, sizeof (float) * static_cast<size_t> (numSamples));
    std::memcpy (lanes.meanSquares, meanSquare, sizeof (float) * static_cast<size_t> (numSamples));
    std::fill (lanes.samples + numSamples, lanes.samples + paddedLength, 0.0f);
    std::fill (lanes.meanSquares + numSamples, lanes.meanSquares + paddedLength, 0.0f);

    // log2 (t1 / t) as the powers take it, so that a lane the first saturator brought to exactly t1 gets the very
    // power the ratio t1 / t would.
    Floats thresholdsLog2Tail;
    const auto thresholdsLog2Head = log2WithTail (hn::Set (floats, innerCeiling / ceiling), thresholdsLog2Tail);
    const auto thresholdsLog2 = hn::Add (thresholdsLog2Head, thresholdsLog2Tail);

    auto peaks = hn::Zero (floats);
    for (int i = 0, v = 0; i < paddedLength; i += width, ++v)
    {
        const auto x = hn::Load (floats, lanes.samples + i);
        peaks = largerOf (peaks, hn::Abs (x));

        const auto position = kneePositionLanes (hn::Load (floats, lanes.meanSquares + i), detector);
        const auto firstExponent = hn::MulAdd (position, hn::Set (floats, KneeExponents::firstPerPosition), hn::Set (floats, KneeExponents::firstAtQuiet));
        hn::Store (firstExponent, floats, lanes.firstExponents + i);
        hn::Store (hn::MulAdd (position, hn::Set (floats, KneeExponents::secondPerPosition), hn::Set (floats, KneeExponents::secondAtQuiet)), floats,
                   lanes.secondExponents + i);
        Floats logTail;
        hn::Store (firstLogKeepingIt (x, innerCeiling, lanes.firstNegligible[v], logTail, lanes.keptLogs + i), floats, lanes.logHeads + i);
        hn::Store (logTail, floats, lanes.logTails + i);
    }

    // The power from the logarithm in a pass of its own: each pass is one long chain of dependent operations per
    // vector, and the shorter the chain, the more vectors the processor works on at once.
    for (int i = 0, v = 0; i < paddedLength; i += width, ++v)
    {
        const auto power = lanes.firstNegligible[v] ? hn::Zero (floats)
                                                    : powerFromLog2 (hn::Load (floats, lanes.logHeads + i), hn::Load (floats, lanes.logTails + i),
                                                                     hn::Load (floats, lanes.firstExponents + i));
        hn::Store (power, floats, lanes.powers + i);
    }

    for (int i = 0, v = 0; i < paddedLength; i += width, ++v)
    {
        Floats rootLog;
        hn::Store (saturateWithPower<false> (hn::Load (floats, lanes.samples + i), innerCeiling, hn::Load (floats, lanes.firstExponents + i),
                                             hn::Load (floats, lanes.powers + i), lanes.firstNegligible[v], rootLog),
                   floats, lanes.samples + i);
        hn::Store (rootLog, floats, lanes.rootLogs + i);
    }

    const auto secondSaturator = [&] (auto inputsBelow) {
        constexpr bool shareLog = decltype (inputsBelow)::value;
        for (int i = 0, v = 0; i < paddedLength; i += width, ++v)
        {
            const auto y = hn::Load (floats, lanes.samples + i);
            const auto exponent = hn::Load (floats, lanes.secondExponents + i);
            if constexpr (shareLog)
                hn::Store (secondPowerFromKeptLog (y, ceiling, exponent, lanes.keptLogs + i, hn::Load (floats, lanes.rootLogs + i), thresholdsLog2,
                                                   lanes.negligible[v]),
                           floats, lanes.powers + i);
            else
                hn::Store (ratioPowerOf (y, ceiling, exponent, lanes.negligible[v]), floats, lanes.powers + i);
        }

        for (int i = 0, v = 0; i < paddedLength; i += width, ++v)
        {
            Floats rootLog;
            hn::Store (saturateWithPower<shareLog> (hn::Load (floats, lanes.samples + i), ceiling, hn::Load (floats, lanes.secondExponents + i),
                                                    hn::Load (floats, lanes.powers + i), lanes.negligible[v], rootLog),
                       floats, lanes.samples + i);
        }
    };
    if (innerCeiling < ceiling)
        secondSaturator (InputsBelow<true> {});
    else
        secondSaturator (InputsBelow<false> {});

    std::memcpy (output, lanes.samples, sizeof (float) * static_cast<size_t> (numSamples));
    return peaks;
}

/** See clipBlock: every sample through the lanes, a chunk at a time. Returns the largest input magnitude. */
float clipBlock (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    const FloatTag floats;
    auto peaks = hn::Zero (floats);
    for (auto start = 0; start < numSamples; start += clipperChunkLength)
    {
        const auto length = numSamples - start < clipperChunkLength ? numSamples - start : clipperChunkLength;
        peaks = largerOf (peaks, clipChunk (input + start, meanSquare + start, output + start, length, detector, ceiling, innerCeiling));
    }

    HWY_ALIGN float lanePeaks[hn::MaxLanes (floats)];
    hn::Store (peaks, floats, lanePeaks);
    auto peak = 0.0f;
    for (size_t lane = 0; lane < hn::Lanes (floats); ++lane)
        peak = lanePeaks[lane] > peak ? lanePeaks[lane] : peak;
    return peak;
}
} // namespace quillmote::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

 #endif
#endif
