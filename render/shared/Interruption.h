#pragma once

#include <juce_core/juce_core.h>

/** Ctrl-C and SIGTERM, from here to the end of the program. The first raises the flag that renders read between
    blocks: they stop, remove their unfinished files and are reported as interrupted. A program that has not ended
    a moment later (stuck in a read, a parse or a library, where no flag is read), or a second signal, ends at once
    with ExitCode::interrupted, after removing every unfinished file still registered. Call it first in main(),
    before any thread starts, so that none of them takes the signals from the one that waits for them. */
void stopRendersOnInterruptSignal();

/** Raises the flag, as the signal does. */
void requestInterruption() noexcept;

/** Lowers it again (the tests run many renders in one process). */
void clearInterruption() noexcept;

/** True once an interruption was asked for. */
bool interruptionRequested() noexcept;

/** Names a file being written that must not outlive an interruption; the program removes it if it has to end at
    once. Forget it once it is complete or gone. */
void registerUnfinishedFile (const juce::File& file);
void forgetUnfinishedFile (const juce::File& file);
