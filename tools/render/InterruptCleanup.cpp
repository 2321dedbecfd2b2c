#include "InterruptCleanup.h"

#include "RenderOptions.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace InterruptCleanup
{
namespace
{
    // The handler may only call async-signal-safe functions, so the paths are kept
    // as fixed C strings; a slot's flag is set after its path is complete.
    struct Slot
    {
        char path[PATH_MAX] {};
        std::atomic<bool> inUse { false };
    };

    static_assert (std::atomic<bool>::is_always_lock_free);

    // Jobs track and untrack from several threads; the handler never takes it.
    std::mutex slotsMutex;

    // One per file being written: every job of a batch, a plot and a report.
    Slot slots[RenderOptions::maximumJobs + 4];

    extern "C" void handleInterruption (int signalNumber)
    {
        for (auto& slot : slots)
            if (slot.inUse.load())
                ::unlink (slot.path);

        ::_exit (128 + signalNumber);
    }
} // namespace

void install()
{
    struct sigaction action
    {
    };
    action.sa_handler = handleInterruption;
    sigemptyset (&action.sa_mask);

    // A second signal during the clean-up waits for it instead of cutting it short.
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);

    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool track (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const std::lock_guard<std::mutex> lock (slotsMutex);

    if (path.size() >= PATH_MAX)
        return false;

    for (auto& slot : slots)
    {
        if (! slot.inUse.load())
        {
            std::memcpy (slot.path, path.c_str(), path.size() + 1);
            slot.inUse.store (true);
            return true;
        }
    }

    return false;
}

void untrack (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const std::lock_guard<std::mutex> lock (slotsMutex);

    for (auto& slot : slots)
        if (slot.inUse.load() && path == slot.path)
            slot.inUse.store (false);
}
} // namespace InterruptCleanup
