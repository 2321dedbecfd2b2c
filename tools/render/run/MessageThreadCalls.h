#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** What job threads ask of the message thread. JUCE's VST3 host loads, prepares
    and releases plug-ins there and nowhere else, so a job thread hands that work
    over and waits; whatever else the message thread has to do (hearing of
    finished jobs) is posted without waiting. The message thread serves the calls
    in the order they come.
*/
class MessageThreadCalls
{
public:
    /** Runs work on the message thread and returns when it is done; on the message
        thread itself, runs it at once.
    */
    void call (const std::function<void()>& work);

    /** Queues work for the message thread and returns at once. */
    void post (std::function<void()> work);

    /** Message thread: runs what is queued; if nothing is, waits up to timeout for
        something to be queued first. Returns whether anything ran.
    */
    bool serve (std::chrono::milliseconds timeout);

private:
    std::mutex mutex;
    std::condition_variable queued, done;
    std::deque<std::function<void()>> calls;
    juce::uint64 numQueued = 0, numDone = 0;
};
