#pragma once

#include "SoakInstance.h"

#include "LoopThread.h"

#include <atomic>
#include <vector>

/** Saves the state of one instance and restores it on the same or another, as a
    host does for presets, undo and session saves, from a thread of its own. Each
    restore is checked: saved again, it must give back exactly the values restored,
    both on a spare instance that nothing else touches and on the live target while
    its audio runs (the automation leaves that one alone meanwhile).
*/
class StateThread
{
public:
    StateThread (std::vector<std::unique_ptr<SoakInstance>>& instances, AirfadeAudioProcessor& spare, juce::int64 seed, SoakFailure& failure);
    ~StateThread();

    void start();
    void stop();

    juce::int64 getChecks() const noexcept { return checks.load(); }

private:
    void run();
    bool checkRestore (juce::AudioProcessor& target, const juce::MemoryBlock& saved, const juce::String& description);

    std::vector<std::unique_ptr<SoakInstance>>& instances;
    AirfadeAudioProcessor& spare;
    const juce::int64 seed;
    SoakFailure& failure;

    std::atomic<juce::int64> checks { 0 };
    LoopThread thread;
};
