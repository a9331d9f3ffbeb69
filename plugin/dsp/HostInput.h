#pragma once

namespace quillmote
{
/** The loudest input sample the chain takes (+120 dBFS): far above any real signal, far below the level where
    the chain's squares and filters would overflow single precision. */
inline constexpr float maxInputMagnitude = 1.0e6f;

/** Makes a host's samples safe for the chain, in place: NaN and infinities count as silence, finite samples are
    held within +/- maxInputMagnitude. Ordinary samples pass unchanged. */
void sanitiseInput (float* samples, int numSamples) noexcept;
} // namespace quillmote
