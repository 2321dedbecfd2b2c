/*
 * Hands work to the message thread through one queue under a mutex: call() waits for its turn to
 * be over, post() does not, and serve() runs the queue.
 */
#include "MessageThreadCalls.h"

void MessageThreadCalls::call (const std::function<void()>& work)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work();
        return;
    }

    std::unique_lock<std::mutex> lock (mutex);
    calls.push_back (work);
    // Posted work is counted too, and the queue runs in order, so numDone reaches this ticket only
    // once this very call has run.
    const auto ticket = ++numQueued;
    queued.notify_one();
    done.wait (lock, [this, ticket]
               { return numDone >= ticket; });
}

void MessageThreadCalls::post (std::function<void()> work)
{
    const std::lock_guard<std::mutex> lock (mutex);
    calls.push_back (std::move (work));
    ++numQueued;
    queued.notify_one();
}

bool MessageThreadCalls::serve (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (! queued.wait_for (lock, timeout, [this]
                           { return ! calls.empty(); }))
        return false;

    while (! calls.empty())
    {
        auto work = std::move (calls.front());
        calls.pop_front();

        // Run unlocked: the work may take a while, and job threads go on queueing.
        lock.unlock();
        work();
        lock.lock();

        ++numDone;
        done.notify_all();
    }

    return true;
}
