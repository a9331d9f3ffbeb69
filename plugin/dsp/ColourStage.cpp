/*
 * Restarts a colour shaper as if after silence, where both antiderivatives are zero.
 */
#include "ColourStage.h"

namespace quillmote
{
void resetHistory (AdaaShaper& shaper) noexcept
{
    shaper.prevIn1 = 0.0;
    shaper.prevIn2 = 0.0;
    shaper.prevF2 = 0.0;
    shaper.prevD1 = 0.0;
}
} // namespace quillmote
