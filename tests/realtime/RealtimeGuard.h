#pragma once

/** Counts heap allocations, deallocations and lock calls made on this thread while a ScopedRealtimeGuard is alive.
    The counting replaces malloc and friends and the pthread lock functions for the whole test binary. */
namespace RealtimeGuard
{
/** What the guarded code did that an audio thread must not do. */
struct Violations
{
    int allocations = 0;
    int deallocations = 0;
    int locks = 0;

    /** Whether anything at all was counted. */
    bool any() const noexcept { return allocations + deallocations + locks > 0; }
};

/** Arms counting on the current thread for its lifetime; result() reads what it counted so far. */
class ScopedRealtimeGuard
{
public:
    ScopedRealtimeGuard() noexcept;
    ~ScopedRealtimeGuard();

    /** What this thread did since the guard was armed. */
    Violations result() const noexcept;

    ScopedRealtimeGuard (const ScopedRealtimeGuard&) = delete;
    ScopedRealtimeGuard& operator= (const ScopedRealtimeGuard&) = delete;
};
} // namespace RealtimeGuard
