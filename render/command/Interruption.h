#pragma once

/** Ctrl-C during a render: the handler only raises a flag, and the render stops at its next block, removes its
    unfinished files and reports it. A second Ctrl-C ends the program at once, as it would have without us. */
void stopRendersOnInterruptSignal();

/** Raises the flag, as the signal does. */
void requestInterruption() noexcept;

/** Lowers it again (the tests run many renders in one process). */
void clearInterruption() noexcept;

/** True once an interruption was asked for. */
bool interruptionRequested() noexcept;
