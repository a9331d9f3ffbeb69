/*
 * Keeps one process-wide atomic flag that both the signal handler and ordinary code set, so a
 * render stops by polling it.
 */
#include "command/Interruption.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> interruptionFlag{ false };
static_assert (std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

extern "C" void onInterruptSignal (int signalNumber)
{
    interruptionFlag.store (true);
    // Restores the default action, so the same signal sent again ends the process.
    std::signal (signalNumber, SIG_DFL);
}
} // namespace

void stopRendersOnInterruptSignal()
{
    std::signal (SIGINT, onInterruptSignal);
    std::signal (SIGTERM, onInterruptSignal);
}

void requestInterruption() noexcept
{
    interruptionFlag.store (true);
}

void clearInterruption() noexcept
{
    interruptionFlag.store (false);
}

bool interruptionRequested() noexcept
{
    return interruptionFlag.load();
}
