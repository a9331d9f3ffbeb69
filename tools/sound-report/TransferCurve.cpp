// Prints, as CSV on the standard output, the clipper's static curve at its softest, middle and hardest knee and
// the ceiling guard's curve, for a ceiling of 0 dBFS, from -12 to +12 dBFS of input.

#include "dsp/CeilingClipper.h"

#include <cmath>
#include <cstdio>

int main()
{
    constexpr float ceiling = 1.0f;
    constexpr float innerCeiling = quillmote::innerCeilingRatio * ceiling;
    constexpr float hardnesses[] = { 8.0f, 6.5f, 5.0f };

    std::printf ("input_db,clip_n8,clip_n6.5,clip_n5,guard\n");
    for (int step = 0; step <= 480; ++step)
    {
        const auto inputDb = -12.0 + step * 0.05;
        const auto input = (float) std::pow (10.0, inputDb / 20.0);

        std::printf ("%.2f", inputDb);
        for (const auto hardness : hardnesses)
            std::printf (",%.9g", quillmote::clipCurve (input, hardness, ceiling, innerCeiling));
        std::printf (",%.9g\n", quillmote::guardCeiling (input, ceiling));
    }
    return 0;
}
