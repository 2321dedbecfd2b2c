#pragma once

#include "SoakInstance.h"

#include "LoopThread.h"

#include <atomic>
#include <vector>

/** Automates every parameter of every instance at random, as a host's automation
    does: through the host-facing API, each change inside a gesture.
*/
class AutomationThread
{
public:
    AutomationThread (std::vector<std::unique_ptr<SoakInstance>>& instances, juce::int64 seed, SoakFailure& failure);
    ~AutomationThread();

    void start();
    void stop();

    juce::int64 getChanges() const noexcept { return changes.load(); }

private:
    void run();

    std::vector<std::unique_ptr<SoakInstance>>& instances;
    const juce::int64 seed;
    SoakFailure& failure;

    std::atomic<juce::int64> changes { 0 };
    LoopThread thread;
};
