/*
 * Defines heap, locking and sleeping functions of the C library in the test program itself, so
 * that calls to them arrive here, are counted if the calling thread is inside a Scope, and then go
 * on to the real function. The heap functions forward to glibc's __libc_ entry points, the locks
 * and sleeps to pointers looked up with dlsym. The flag that marks a watched thread is per thread,
 * while the four totals are shared by all threads, so reset belongs before the watched work and
 * counts after it.
 */
#include "AudioThreadWatch.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

// glibc's own names for its allocator. They need no dlsym lookup, which may itself allocate and so
// come straight back into the functions below.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace AudioThreadWatch
{
namespace
{
    // Static TLS of the executable: reading it never allocates.
    thread_local bool watching = false;

    // Atomic because several threads may be watched at once. The increments are relaxed, since
    // only the totals matter and no other data is published through them.
    std::atomic<int> allocations { 0 }, frees { 0 }, locks { 0 }, sleeps { 0 };

    // RTLD_NEXT searches the objects after this one, so it finds the library's function and not
    // the replacement of the same name below, which would then call itself without end.
    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    // Resolved before main, while nothing is watched.
    struct RealLocks
    {
        decltype (&pthread_mutex_lock) mutexLock = next<decltype (&pthread_mutex_lock)> ("pthread_mutex_lock");
        decltype (&pthread_mutex_trylock) mutexTryLock = next<decltype (&pthread_mutex_trylock)> ("pthread_mutex_trylock");
        decltype (&pthread_rwlock_rdlock) readLock = next<decltype (&pthread_rwlock_rdlock)> ("pthread_rwlock_rdlock");
        decltype (&pthread_rwlock_wrlock) writeLock = next<decltype (&pthread_rwlock_wrlock)> ("pthread_rwlock_wrlock");
        decltype (&sem_wait) semaphoreWait = next<decltype (&sem_wait)> ("sem_wait");
        decltype (&nanosleep) nanoSleep = next<decltype (&nanosleep)> ("nanosleep");
        decltype (&clock_nanosleep) clockNanoSleep = next<decltype (&clock_nanosleep)> ("clock_nanosleep");
        decltype (&usleep) microSleep = next<decltype (&usleep)> ("usleep");
    };

    // The function-local static is filled on first use, so a lock taken by another file's static
    // initialiser, before resolvedEarly is set, still finds valid pointers.
    RealLocks& realLocks()
    {
        static RealLocks functions;
        return functions;
    }

    [[maybe_unused]] const auto& resolvedEarly = realLocks();

    void noteAllocation() noexcept
    {
        if (watching)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    void noteFree (void* pointer) noexcept
    {
        if (watching && pointer != nullptr)
            frees.fetch_add (1, std::memory_order_relaxed);
    }

    void noteLock() noexcept
    {
        if (watching)
            locks.fetch_add (1, std::memory_order_relaxed);
    }

    void noteSleep() noexcept
    {
        if (watching)
            sleeps.fetch_add (1, std::memory_order_relaxed);
    }
} // namespace

Scope::Scope() { watching = true; }
// Clears a flag and keeps no depth, so with nested Scopes on one thread the end of the inner one
// already stops the watch.
Scope::~Scope() { watching = false; }

void reset()
{
    allocations = 0;
    frees = 0;
    locks = 0;
    sleeps = 0;
}

// The four loads are separate, so the figures belong together only once the watched threads have
// finished.
Counts counts()
{
    return { allocations.load(), frees.load(), locks.load(), sleeps.load() };
}
} // namespace AudioThreadWatch

using namespace AudioThreadWatch;

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Adds one allocation whatever happens to the block, and nothing to the frees.
    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        // Goes straight to __libc_memalign, as calling the memalign above would count the request
        // twice.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        // Turns a null result into an error code, except for an empty request: null for 64 bytes
        // returns 12, null for 0 bytes returns 0.
        return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }

    void free (void* pointer)
    {
        noteFree (pointer);
        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        return realLocks().mutexLock (mutex);
    }

    // Counted before the attempt, so a try that fails because the mutex is held counts as well.
    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock();
        return realLocks().mutexTryLock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realLocks().readLock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realLocks().writeLock (lock);
    }

    int sem_wait (sem_t* semaphore)
    {
        noteLock();
        return realLocks().semaphoreWait (semaphore);
    }

    int nanosleep (const struct timespec* duration, struct timespec* remaining)
    {
        noteSleep();
        return realLocks().nanoSleep (duration, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
    {
        noteSleep();
        return realLocks().clockNanoSleep (clock, flags, duration, remaining);
    }

    int usleep (useconds_t microseconds)
    {
        noteSleep();
        return realLocks().microSleep (microseconds);
    }
}
