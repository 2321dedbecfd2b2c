#pragma once

#include "SoakFailure.h"

#include "AirfadeAudioProcessor.h"

#include "LoopThread.h"

#include <atomic>
#include <memory>
#include <mutex>

/** One hosted instance: the processor, its audio thread, and its editor while open.

    The audio thread processes stereo noise blocks paced at real time and, between
    blocks only (never during processBlock), re-prepares at a random rate and block
    size and switches between realtime and offline. Every output block is checked
    to be finite. The editor belongs to the message thread.
*/
class SoakInstance
{
public:
    SoakInstance (int index, juce::int64 seed, SoakFailure& failure);
    ~SoakInstance();

    void startAudio();
    void stopAudio();

    AirfadeAudioProcessor& getProcessor() noexcept { return *processor; }
    int getIndex() const noexcept { return index; }

    /** Held by whoever changes the parameters: the automation, or a state check
        that must see its restored values unchanged until it has saved them again.
    */
    std::mutex& getParameterLock() noexcept { return parameterLock; }

    juce::int64 getBlocks() const noexcept { return blocks.load(); }
    juce::int64 getSamples() const noexcept { return samples.load(); }
    juce::int64 getPreparations() const noexcept { return preparations.load(); }
    juce::int64 getModeSwitches() const noexcept { return modeSwitches.load(); }

    // Message thread.
    bool isEditorOpen() const noexcept { return editor != nullptr; }
    bool openEditor (bool inWindow, juce::Random& random);
    void closeEditor();

private:
    void runAudio();
    void prepare (juce::Random& random);

    const int index;
    const juce::int64 seed;
    SoakFailure& failure;

    std::unique_ptr<AirfadeAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool editorInWindow = false;

    std::mutex parameterLock;

    // Audio thread.
    double sampleRate = 48000.0;
    int maximumBlockSize = 512;

    std::atomic<juce::int64> blocks { 0 }, samples { 0 }, preparations { 0 }, modeSwitches { 0 };
    LoopThread audioThread;
};
