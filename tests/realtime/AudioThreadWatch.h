#pragma once

#include <atomic>

/** Counts heap allocations, frees, lock acquisitions and sleeps made by threads that
    are inside a Scope. The test executable replaces malloc and friends, the pthread
    locking calls and the sleeping calls, so calls from JUCE and the standard library
    count too.
*/
namespace AudioThreadWatch
{
struct Counts
{
    int allocations = 0, frees = 0, locks = 0, sleeps = 0;

    bool isClean() const noexcept { return allocations == 0 && frees == 0 && locks == 0 && sleeps == 0; }
};

/** Starts watching the calling thread; the destructor stops it. */
class Scope
{
public:
    Scope();
    ~Scope();

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

void reset();
Counts counts();
} // namespace AudioThreadWatch
