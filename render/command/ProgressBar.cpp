/*
 * Redraws a fixed-width bar on one terminal line, remembering the last percentage so that frequent
 * updates write only on a change.
 */
#include "command/ProgressBar.h"

#include <algorithm>
#include <string>

namespace
{
constexpr int barWidth = 40;
}

ProgressBar::ProgressBar (std::ostream& terminalToUse, bool shouldDraw)
    : terminal (terminalToUse)
    , enabled (shouldDraw)
{
}

void ProgressBar::update (double fractionDone)
{
    const auto percent = std::clamp ((int) (fractionDone * 100.0), 0, 100);
    if (! enabled || percent == shownPercent)
        return;

    shownPercent = percent;
    // Rounds down: 33 percent fills 13 of the 40 cells, and only 100 fills them all.
    const auto filled = percent * barWidth / 100;
    terminal << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (barWidth - filled), '.') << "] "
             << percent << " %" << std::flush;
}

void ProgressBar::finish()
{
    if (enabled && shownPercent >= 0)
        terminal << "\r" << std::string (barWidth + 10, ' ') << "\r" << std::flush;
}
