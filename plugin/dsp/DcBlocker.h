#pragma once

#include <cstddef>

namespace quillmote
{
/** One sample through a first-order DC blocker whose state lives with the caller: pole times the previous
    output plus the change of the input, the product formed first. */
inline float blockDc (float input, float& previousInput, float& previousOutput, float pole) noexcept
{
    const auto output = pole * previousOutput + (input - previousInput);
    previousInput = input;
    previousOutput = output;
    return output;
}

/** The DC blocker's recursion alone, for an input change worked out beforehand (see scaledDifferences): the same
    operations as blockDc. */
inline float blockDcFromDifference (float inputChange, float& previousOutput, float pole) noexcept
{
    const auto output = pole * previousOutput + inputChange;
    previousOutput = output;
    return output;
}

/** The changes from each scaled input to the next, the first from previousScaled, which then holds the last scaled
    input: the half of a DC blocker without recursion, as a plain loop that compilers vectorise. */
inline void scaledDifferences (const float* input, float gain, float& previousScaled, float* changes, size_t length) noexcept
{
    if (length == 0)
        return;

    changes[0] = input[0] * gain - previousScaled;
    for (size_t i = 1; i < length; ++i)
        changes[i] = input[i] * gain - input[i - 1] * gain;
    previousScaled = input[length - 1] * gain;
}
} // namespace quillmote
