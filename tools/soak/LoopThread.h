#pragma once

#include <atomic>
#include <functional>
#include <thread>

/** A thread that runs one loop until it is told to stop: started, stopped and
    joined the same way by each of the soak's workers, and joined at the latest
    when its owner goes.
*/
class LoopThread
{
public:
    LoopThread() = default;
    ~LoopThread() { stop(); }

    LoopThread (const LoopThread&) = delete;
    LoopThread& operator= (const LoopThread&) = delete;

    /** Starts body on a thread of its own; body runs while keepsRunning() is true. */
    void start (std::function<void()> body)
    {
        running = true;
        thread = std::thread (std::move (body));
    }

    /** Asks the loop to end and waits for it. */
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    bool keepsRunning() const noexcept { return running.load(); }

private:
    std::atomic<bool> running { false };
    std::thread thread;
};
