#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/** The first check that failed, from whichever thread saw it; every loop of the
    soak stops when it is set.
*/
class SoakFailure
{
public:
    void report (const juce::String& what)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! failed.load())
        {
            message = what;
            failed = true;
        }
    }

    bool hasFailed() const noexcept { return failed.load(); }

    juce::String getMessage() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return message;
    }

private:
    std::atomic<bool> failed { false };
    mutable std::mutex mutex;
    juce::String message;
};
