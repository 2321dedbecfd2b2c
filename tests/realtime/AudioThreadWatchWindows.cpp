/*  The audio-thread watch of the Windows build.

    Everything in the test program (the plug-in's code, JUCE, FFTW, libstdc++ and
    winpthreads) is linked statically, so every call it makes to the C runtime or to
    kernel32 goes through the program's import table. Before main, the watch points
    the entries for the heap and for the waiting and locking calls at counting hooks
    that forward to the original functions. winpthreads' locks take their fast path
    without calling Windows, so the link also routes pthread_mutex_lock and its
    relatives through here (-Wl,--wrap=..., see CMakeLists.txt).

    Watched threads are told apart by their thread ID, read without touching the
    heap: thread_local storage is emulated on this target and allocates on a
    thread's first access.
*/

#include "AudioThreadWatch.h"

#include <windows.h>

#include <pthread.h>
#include <semaphore.h>

#include <cstring>

namespace AudioThreadWatch
{
namespace
{
    // One slot per living Scope rather than per thread: a thread with two nested scopes takes two
    // of the 16.
    constexpr int maxWatchedThreads = 16;
    // Each slot holds the ID of a watched thread, or 0 when free, which works because no Windows
    // thread has the ID 0.
    std::atomic<DWORD> watchedThreads[maxWatchedThreads] {};

    // Totals over all watched threads together. They keep growing across scopes until reset()
    // clears them.
    std::atomic<int> allocations { 0 }, frees { 0 }, locks { 0 }, sleeps { 0 };

    // Runs inside every hook that counts, so it must not allocate, lock or call anything hooked:
    // it only reads the thread ID and up to 16 atomics. Relaxed loads are enough because a thread
    // looks for its own ID, which it stored itself when its Scope began.
    bool isWatched() noexcept
    {
        const auto id = GetCurrentThreadId();

        for (auto& thread : watchedThreads)
            if (thread.load (std::memory_order_relaxed) == id)
                return true;

        return false;
    }

    void noteAllocation() noexcept
    {
        if (isWatched())
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    // Freeing a null pointer does nothing, so it is not counted as a free.
    void noteFree (void* pointer) noexcept
    {
        if (pointer != nullptr && isWatched())
            frees.fetch_add (1, std::memory_order_relaxed);
    }

    void noteLock() noexcept
    {
        if (isWatched())
            locks.fetch_add (1, std::memory_order_relaxed);
    }

    // Called for timed sleeps only; waits on objects and condition variables go to noteLock()
    // instead.
    void noteSleep() noexcept
    {
        if (isWatched())
            sleeps.fetch_add (1, std::memory_order_relaxed);
    }

    //==============================================================================
    // The original functions, taken from the import table before it is changed.
    decltype (&malloc) realMalloc = nullptr;
    decltype (&calloc) realCalloc = nullptr;
    decltype (&realloc) realRealloc = nullptr;
    decltype (&free) realFree = nullptr;
    decltype (&_aligned_malloc) realAlignedMalloc = nullptr;
    decltype (&_aligned_realloc) realAlignedRealloc = nullptr;
    decltype (&_aligned_free) realAlignedFree = nullptr;
    decltype (&HeapAlloc) realHeapAlloc = nullptr;
    decltype (&HeapReAlloc) realHeapReAlloc = nullptr;
    decltype (&HeapFree) realHeapFree = nullptr;
    decltype (&EnterCriticalSection) realEnterCriticalSection = nullptr;
    decltype (&TryEnterCriticalSection) realTryEnterCriticalSection = nullptr;
    decltype (&AcquireSRWLockExclusive) realAcquireSRWLockExclusive = nullptr;
    decltype (&AcquireSRWLockShared) realAcquireSRWLockShared = nullptr;
    decltype (&WaitForSingleObject) realWaitForSingleObject = nullptr;
    decltype (&WaitForSingleObjectEx) realWaitForSingleObjectEx = nullptr;
    decltype (&WaitForMultipleObjects) realWaitForMultipleObjects = nullptr;
    decltype (&SleepConditionVariableCS) realSleepConditionVariableCS = nullptr;
    decltype (&SleepConditionVariableSRW) realSleepConditionVariableSRW = nullptr;
    decltype (&Sleep) realSleep = nullptr;
    decltype (&SleepEx) realSleepEx = nullptr;

    // The hooks share one pattern: count first, then forward the arguments unchanged and return
    // the original's result. The calling convention must match the original's, as callers jump
    // here through the import table without knowing it. With libstdc++ linked statically, operator
    // new is counted here too, through its call to malloc.
    void* __cdecl watchedMalloc (size_t size)
    {
        noteAllocation();
        return realMalloc (size);
    }
    void* __cdecl watchedCalloc (size_t count, size_t size)
    {
        noteAllocation();
        return realCalloc (count, size);
    }
    // Counts as one allocation whatever the arguments, even when the block is resized in place or
    // a null pointer makes it act like malloc; no free is noted for the old block.
    void* __cdecl watchedRealloc (void* pointer, size_t size)
    {
        noteAllocation();
        return realRealloc (pointer, size);
    }
    void __cdecl watchedFree (void* pointer)
    {
        noteFree (pointer);
        realFree (pointer);
    }
    void* __cdecl watchedAlignedMalloc (size_t size, size_t alignment)
    {
        noteAllocation();
        return realAlignedMalloc (size, alignment);
    }
    void* __cdecl watchedAlignedRealloc (void* pointer, size_t size, size_t alignment)
    {
        noteAllocation();
        return realAlignedRealloc (pointer, size, alignment);
    }
    void __cdecl watchedAlignedFree (void* pointer)
    {
        noteFree (pointer);
        realAlignedFree (pointer);
    }

    // Reached by HeapAlloc calls from the program itself. A DLL, the C runtime's included, calls
    // through its own import table, which stays as it was, so one malloc does not count a second
    // time here.
    LPVOID WINAPI watchedHeapAlloc (HANDLE heap, DWORD flags, SIZE_T size)
    {
        noteAllocation();
        return realHeapAlloc (heap, flags, size);
    }
    LPVOID WINAPI watchedHeapReAlloc (HANDLE heap, DWORD flags, LPVOID pointer, SIZE_T size)
    {
        noteAllocation();
        return realHeapReAlloc (heap, flags, pointer, size);
    }
    BOOL WINAPI watchedHeapFree (HANDLE heap, DWORD flags, LPVOID pointer)
    {
        noteFree (pointer);
        return realHeapFree (heap, flags, pointer);
    }

    void WINAPI watchedEnterCriticalSection (LPCRITICAL_SECTION section)
    {
        noteLock();
        realEnterCriticalSection (section);
    }
    // Counted before the attempt, so a failed try counts as much as a successful one.
    BOOL WINAPI watchedTryEnterCriticalSection (LPCRITICAL_SECTION section)
    {
        noteLock();
        return realTryEnterCriticalSection (section);
    }
    void WINAPI watchedAcquireSRWLockExclusive (PSRWLOCK lock)
    {
        noteLock();
        realAcquireSRWLockExclusive (lock);
    }
    void WINAPI watchedAcquireSRWLockShared (PSRWLOCK lock)
    {
        noteLock();
        realAcquireSRWLockShared (lock);
    }
    // Any wait on a kernel object counts as a lock, even with a timeout of 0 that only polls,
    // since the hook does not look at the timeout.
    DWORD WINAPI watchedWaitForSingleObject (HANDLE object, DWORD milliseconds)
    {
        noteLock();
        return realWaitForSingleObject (object, milliseconds);
    }
    DWORD WINAPI watchedWaitForSingleObjectEx (HANDLE object, DWORD milliseconds, BOOL alert)
    {
        noteLock();
        return realWaitForSingleObjectEx (object, milliseconds, alert);
    }

    DWORD WINAPI watchedWaitForMultipleObjects (DWORD count, const HANDLE* objects, BOOL all, DWORD milliseconds)
    {
        noteLock();
        return realWaitForMultipleObjects (count, objects, all, milliseconds);
    }

    // A condition wait counts as a lock, not as a sleep, despite the function's name.
    BOOL WINAPI watchedSleepConditionVariableCS (PCONDITION_VARIABLE condition, PCRITICAL_SECTION section, DWORD milliseconds)
    {
        noteLock();
        return realSleepConditionVariableCS (condition, section, milliseconds);
    }

    BOOL WINAPI watchedSleepConditionVariableSRW (PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds, ULONG flags)
    {
        noteLock();
        return realSleepConditionVariableSRW (condition, lock, milliseconds, flags);
    }

    void WINAPI watchedSleep (DWORD milliseconds)
    {
        // Sleep (0) gives up the rest of the time slice without waiting: JUCE's
        // Thread::yield().
        if (milliseconds > 0)
            noteSleep();

        realSleep (milliseconds);
    }

    // Unlike Sleep, this counts for any duration, 0 included.
    DWORD WINAPI watchedSleepEx (DWORD milliseconds, BOOL alertable)
    {
        noteSleep();
        return realSleepEx (milliseconds, alertable);
    }

    //==============================================================================
    struct Hook
    {
        const char* name;
        // Where the original address is stored. It is a void** so that functions of different
        // types fit in one table. A function the program does not import keeps its null pointer,
        // which does no harm to the hook: nothing leads to it without a patched entry.
        void** original;
        void* replacement;
    };

    // Both arguments deduce the same Function, so a replacement whose signature or calling
    // convention differs from the original's fails to compile; the casts below would otherwise
    // hide the mismatch.
    template <typename Function>
    Hook hook (const char* name, Function& original, Function replacement)
    {
        return { name, reinterpret_cast<void**> (&original), reinterpret_cast<void*> (replacement) };
    }

    // Walks the import table of the running executable and swaps the address of each function
    // named in the table below. Returns the number of entries changed. To watch another function,
    // add a real pointer, a hook that forwards to it and a line here.
    int installHooks()
    {
        const Hook hooks[] = {
            hook ("malloc", realMalloc, &watchedMalloc),
            hook ("calloc", realCalloc, &watchedCalloc),
            hook ("realloc", realRealloc, &watchedRealloc),
            hook ("free", realFree, &watchedFree),
            hook ("_aligned_malloc", realAlignedMalloc, &watchedAlignedMalloc),
            hook ("_aligned_realloc", realAlignedRealloc, &watchedAlignedRealloc),
            hook ("_aligned_free", realAlignedFree, &watchedAlignedFree),
            hook ("HeapAlloc", realHeapAlloc, &watchedHeapAlloc),
            hook ("HeapReAlloc", realHeapReAlloc, &watchedHeapReAlloc),
            hook ("HeapFree", realHeapFree, &watchedHeapFree),
            hook ("EnterCriticalSection", realEnterCriticalSection, &watchedEnterCriticalSection),
            hook ("TryEnterCriticalSection", realTryEnterCriticalSection, &watchedTryEnterCriticalSection),
            hook ("AcquireSRWLockExclusive", realAcquireSRWLockExclusive, &watchedAcquireSRWLockExclusive),
            hook ("AcquireSRWLockShared", realAcquireSRWLockShared, &watchedAcquireSRWLockShared),
            hook ("WaitForSingleObject", realWaitForSingleObject, &watchedWaitForSingleObject),
            hook ("WaitForSingleObjectEx", realWaitForSingleObjectEx, &watchedWaitForSingleObjectEx),
            hook ("WaitForMultipleObjects", realWaitForMultipleObjects, &watchedWaitForMultipleObjects),
            hook ("SleepConditionVariableCS", realSleepConditionVariableCS, &watchedSleepConditionVariableCS),
            hook ("SleepConditionVariableSRW", realSleepConditionVariableSRW, &watchedSleepConditionVariableSRW),
            hook ("Sleep", realSleep, &watchedSleep),
            hook ("SleepEx", realSleepEx, &watchedSleepEx),
        };

        // A null name gives the program's own module. The offsets in its headers are relative to
        // this base address, so each one is added to it.
        auto* base = reinterpret_cast<BYTE*> (GetModuleHandleW (nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        int installed = 0;

        // One descriptor per imported DLL; the list ends with one whose fields are zero.
        for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); dll->Name != 0; ++dll)
        {
            // Two parallel arrays: this one still holds the names, while the loader has
            // overwritten the other with the functions' addresses. They must advance together, so
            // that entry 3 of one describes entry 3 of the other.
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*> (base + dll->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (base + dll->FirstThunk);

            for (; names->u1.AddressOfData != 0; ++names, ++slots)
            {
                // A function imported by number has no name to compare, and its value is not an
                // offset to one.
                if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                    continue;

                const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData)->Name;

                for (const auto& h : hooks)
                {
                    // The whole name must match: an import of "SleepEx" does not take the hook for
                    // "Sleep".
                    if (std::strcmp (name, h.name) != 0)
                        continue;

                    *h.original = reinterpret_cast<void*> (slots->u1.Function);
                    // The original address is saved above before the slot changes; the other way
                    // round, the hook would save its own address and call itself forever.
                    DWORD previous = 0;
                    // The loader may leave the import table read-only, so the page is made
                    // writable for the one store and then gets its former protection back.
                    VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), PAGE_READWRITE, &previous);
                    slots->u1.Function = reinterpret_cast<ULONG_PTR> (h.replacement);
                    // VirtualProtect insists on a place for the old protection, so the variable is
                    // passed again; its new content is not needed.
                    VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), previous, &previous);
                    ++installed;
                }
            }
        }

        return installed;
    }

    // Exists for its initialiser, which runs before main. The counters, slots and original
    // pointers need no code to initialise them, so they are ready by then and are not reset
    // afterwards. Memory allocated before this point can still be freed later, since the hook
    // forwards to the same runtime.
    [[maybe_unused]] const int hooksInstalled = installHooks();

    // Changes the first slot that holds "from" to "to": (0, id) claims a free slot and (id, 0)
    // releases one. For thread 512, a slot goes from 0 to 512 and back to 0. If no slot matches,
    // nothing changes.
    void setWatched (DWORD from, DWORD to) noexcept
    {
        for (auto& thread : watchedThreads)
        {
            // Set afresh for each slot, because a failed exchange overwrites it with the value
            // found there.
            auto expected = from;

            // Atomic compare and swap, so two threads that start watching at the same moment
            // cannot claim the same slot.
            if (thread.compare_exchange_strong (expected, to))
                return;
        }
    }
} // namespace

// Does not clear the counters; a test that wants only its own counts calls reset() first.
Scope::Scope() { setWatched (0, GetCurrentThreadId()); }
// Looks for the calling thread's ID, so a Scope must end on the thread that created it. With
// nested scopes each end releases one slot, and the thread stays watched until the outermost is
// gone.
Scope::~Scope() { setWatched (GetCurrentThreadId(), 0); }

// Four separate stores, so a watched thread running meanwhile could leave some of its counts
// behind; call it before the watched work begins.
void reset()
{
    allocations = 0;
    frees = 0;
    locks = 0;
    sleeps = 0;
}

// The counters are read one after another, so they form a consistent set only once the watched
// threads have left their scopes.
Counts counts()
{
    return { allocations.load(), frees.load(), locks.load(), sleeps.load() };
}
} // namespace AudioThreadWatch

// winpthreads, linked statically, is reached through the linker's --wrap.
extern "C"
{
    // With --wrap, the linker binds calls of pthread_mutex_lock to __wrap_pthread_mutex_lock and
    // this name to the original. Every function here needs its own --wrap option, or its __real_
    // name stays undefined at link time. C linkage keeps the names exactly as the linker expects
    // them.
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_mutex_trylock (pthread_mutex_t*);
    int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __real_sem_wait (sem_t*);

    // What the linker puts in their place, defined below.
    int __wrap_pthread_mutex_lock (pthread_mutex_t*);
    int __wrap_pthread_mutex_trylock (pthread_mutex_t*);
    int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __wrap_sem_wait (sem_t*);

    // Counts even an uncontended lock. If winpthreads then has to wait through a hooked Windows
    // call, that counts again, so the total is one of calls, not of distinct locks.
    int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        AudioThreadWatch::noteLock();
        return __real_pthread_mutex_lock (mutex);
    }

    // A try that finds the mutex taken counts as well.
    int __wrap_pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        AudioThreadWatch::noteLock();
        return __real_pthread_mutex_trylock (mutex);
    }

    int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        AudioThreadWatch::noteLock();
        return __real_pthread_rwlock_rdlock (lock);
    }

    int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        AudioThreadWatch::noteLock();
        return __real_pthread_rwlock_wrlock (lock);
    }

    // Counts whether or not the semaphore makes the thread wait.
    int __wrap_sem_wait (sem_t* semaphore)
    {
        AudioThreadWatch::noteLock();
        return __real_sem_wait (semaphore);
    }
}
