/*
 * Puts counting versions of the heap and pthread lock functions in front of the C library's, so
 * that code under test can be watched without being changed. A guard's constructor zeroes the
 * calling thread's counters and arms them, its destructor disarms them, and in between each
 * replacement adds to those counters before it forwards the call. Both the flag and the counters
 * are per thread, so a thread has room for one guard at a time: a nested one would restart the
 * count and disarm the outer one when it ends.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own entry points behind malloc and friends, so the replacements below can forward to them.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Plain thread-locals of trivial types: reading them allocates nothing, so the hooks can use them.
thread_local bool armed = false;
thread_local RealtimeGuard::Violations counted;

void countAllocation() noexcept
{
    if (armed)
        ++counted.allocations;
}

// A null pointer is left out because freeing it releases nothing.
void countDeallocation (void* pointer) noexcept
{
    if (armed && pointer != nullptr)
        ++counted.deallocations;
}

void countLock() noexcept
{
    if (armed)
        ++counted.locks;
}

// RTLD_NEXT looks past this binary's own replacement to the next definition; a plain lookup by
// name could find the replacement again and recurse without end. The caller keeps the pointer in
// its own static, so the lookup is skipped once it has succeeded.
template <typename Function>
Function realFunction (Function& cached, const char* name) noexcept
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}
} // namespace

namespace RealtimeGuard
{
ScopedRealtimeGuard::ScopedRealtimeGuard() noexcept
{
    counted = {};
    armed = true;
}

ScopedRealtimeGuard::~ScopedRealtimeGuard()
{
    armed = false;
}

Violations ScopedRealtimeGuard::result() const noexcept
{
    return counted;
}
} // namespace RealtimeGuard

// operator new and delete in libstdc++ call malloc and free, so these cover them too.
extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whatever the sizes, and never as a deallocation, even if the old
    // block is moved.
    void* realloc (void* pointer, size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        countDeallocation (pointer);
        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    // Reports failure through its return value. With 8-byte pointers an alignment of 4 fails the
    // first test, and 24 fails the second because 24 & 23 is 16; both return EINVAL with *result
    // untouched, though the attempt has been counted.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static int (*real) (pthread_mutex_t*) = nullptr;
        countLock();
        return realFunction (real, "pthread_mutex_lock") (mutex);
    }

    // An attempt counts even when the mutex is busy and nothing gets locked.
    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static int (*real) (pthread_mutex_t*) = nullptr;
        countLock();
        return realFunction (real, "pthread_mutex_trylock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static int (*real) (pthread_rwlock_t*) = nullptr;
        countLock();
        return realFunction (real, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static int (*real) (pthread_rwlock_t*) = nullptr;
        countLock();
        return realFunction (real, "pthread_rwlock_wrlock") (lock);
    }
}
