#include "InterruptCleanup.h"

#include "commandline/RenderOptions.h"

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
    // as fixed C strings. A slot's path is written only while the slot is being
    // filled and read by the handler only once it has claimed the slot, so that a
    // slot reused for another file while the handler runs can never be read half
    // rewritten, which could name (and delete) a file that is not ours.
    enum SlotState : int
    {
        empty,
        filling,
        tracked,
        claimed // by the handler, which deletes the file and empties the slot
    };

    struct Slot
    {
        char path[PATH_MAX] {};
        std::atomic<int> state { empty };
    };

    static_assert (std::atomic<int>::is_always_lock_free);

    // Jobs track and untrack from several threads; the handler never takes it.
    std::mutex slotsMutex;

    // One per file being written: two for every job of a batch (its output, and the
    // copy that takes the metadata), the plots, the report and the report's spool.
    Slot slots[2 * RenderOptions::maximumJobs + 4];

    extern "C"
    {
        // A C function for sigaction, seen only here.
        static void handleInterruption (int signalNumber)
        {
            removeTrackedFiles();
            ::_exit (128 + signalNumber);
        }
    }
} // namespace

void removeTrackedFiles() noexcept
{
    for (auto& slot : slots)
    {
        auto expected = (int) tracked;

        if (slot.state.compare_exchange_strong (expected, claimed))
        {
            ::unlink (slot.path);
            slot.state.store (empty);
        }
    }
}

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
        auto expected = (int) empty;

        // The handler never claims a slot that is being filled.
        if (slot.state.compare_exchange_strong (expected, filling))
        {
            std::memcpy (slot.path, path.c_str(), path.size() + 1);
            slot.state.store (tracked);
            return true;
        }
    }

    return false;
}

void untrack (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const std::lock_guard<std::mutex> lock (slotsMutex);

    // A slot the handler has claimed is left to it.
    for (auto& slot : slots)
    {
        auto expected = (int) tracked;

        if (slot.state.load() == tracked && path == slot.path)
            slot.state.compare_exchange_strong (expected, empty);
    }
}
} // namespace InterruptCleanup
