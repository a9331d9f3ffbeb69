#pragma once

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
} // namespace quillmote
