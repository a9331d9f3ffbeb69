#pragma once

#include <ostream>

/** A one-line progress bar redrawn in place with carriage returns; silent when switched off. */
class ProgressBar
{
public:
    ProgressBar (std::ostream& terminal, bool enabled);

    /** Redraws the bar when the whole percentage changed. */
    void update (double fractionDone);

    /** Clears the line so the summary starts on a clean one. */
    void finish();

private:
    std::ostream& terminal;
    bool enabled;
    int shownPercent = -1;
};
