#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce::detail
{
// The framework's own message-loop step; its public loops are compiled out of plug-ins.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace TestHelpers
{
/** Delivers what waits in the message queue, as a host's message loop would; the
    test thread is the message thread.
*/
inline void deliverPendingMessages()
{
    for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop for a while, as a host's main thread does between calls:
    timers fire and posted messages are delivered.
*/
inline void runMessageLoopFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

/** Number of threads of this process whose name is exactly the given one. */
inline int countThreadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;

    return count;
}

inline int countWorkerThreads() { return countThreadsNamed ("IR Generator"); }

/** All threads of this process. A new thread is listed as soon as it is created,
    before it gets round to naming itself.
*/
inline int countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** Polls the condition until it holds or the deadline passes; returns whether it held.
    The deadline only bounds a hang: a loaded machine, a sanitizer or Wine may take
    many times longer than an idle one, and a condition that holds returns at once.
*/
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds (60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** Deterministic white noise in [-amplitude, amplitude]. */
inline void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = 0.5f)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

/** One input and one output bus of the same mono or stereo set. */
inline juce::AudioProcessor::BusesLayout monoOrStereoLayout (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}
} // namespace TestHelpers
