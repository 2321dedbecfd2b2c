/*
 * Plays the host for one plug-in processor. The audio thread prepares the processor, feeds it
 * noise at real-time pace, checks its output for non-finite samples, and now and then changes the
 * rate, block size or realtime mode between blocks. The editor is opened and closed separately by
 * the caller, with a closeEditor() needed before the next opening. A bad sample goes to the shared
 * failure, which ends this loop too.
 */
#include "SoakInstance.h"

#include <chrono>
#include <cmath>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int maxBlockSize = 4096;
// Must be at least maxBlockSize, or the range of read offsets in runAudio() would be empty for a
// full block.
constexpr int noiseLength = 4 * maxBlockSize;

// A time point drawn evenly between the two delays from now: for 0.5 and 6.0, a draw of 0.5 gives
// 3.25 seconds.
Clock::time_point after (juce::Random& random, double minimumSeconds, double maximumSeconds)
{
    const auto seconds = minimumSeconds + random.nextDouble() * (maximumSeconds - minimumSeconds);
    return Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
}
} // namespace

SoakInstance::SoakInstance (int indexToUse, juce::int64 seedToUse, SoakFailure& failureToReport)
    : index (indexToUse),
      seed (seedToUse),
      failure (failureToReport),
      processor (std::make_unique<AirfadeAudioProcessor>())
{
}

SoakInstance::~SoakInstance()
{
    // The audio thread is joined first because it uses the processor until its loop ends; the
    // editor goes next, while its processor still exists.
    stopAudio();
    closeEditor();
    processor->releaseResources();
}

void SoakInstance::startAudio()
{
    audioThread.start ([this]
                       { runAudio(); });
}

void SoakInstance::stopAudio() { audioThread.stop(); }

void SoakInstance::prepare (juce::Random& random)
{
    static constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    sampleRate = rates[random.nextInt ((int) std::size (rates))];

    // Log-uniform from 1 to 4096, so that tiny blocks come as often as large ones.
    maximumBlockSize = juce::jlimit (1, maxBlockSize, (int) std::round (std::exp2 (random.nextDouble() * 12.0)));

    processor->releaseResources();
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
    ++preparations;
}

void SoakInstance::runAudio()
{
    juce::Random random (seed);

    // Noise read from a random offset every block: fresh enough for a filter, and
    // cheap beside the convolution.
    juce::AudioBuffer<float> noise (2, noiseLength);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noiseLength; ++i)
            noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    // Sized for the largest block once, so that a new preparation never has to reallocate it.
    juce::AudioBuffer<float> storage (2, maxBlockSize);
    juce::MidiBuffer midi;

    prepare (random);

    auto nextPreparation = after (random, 0.5, 6.0);
    auto nextModeSwitch = after (random, 0.2, 4.0);

    // Paced at real time, as a host's audio callback is; a thread that falls behind
    // (the machine is busy) starts counting again rather than racing to catch up.
    auto reference = Clock::now();
    double audioSeconds = 0.0;

    while (audioThread.keepsRunning() && ! failure.hasFailed())
    {
        // Mostly full blocks, sometimes shorter ones, as hosts send at loop points.
        const auto numSamples = random.nextInt (4) == 0 ? 1 + random.nextInt (maximumBlockSize) : maximumBlockSize;
        // The + 1 lets a block end on the last noise sample: 4096 samples may start anywhere from
        // 0 to 12288.
        const auto offset = random.nextInt (noiseLength - numSamples + 1);

        for (int channel = 0; channel < 2; ++channel)
            storage.copyFrom (channel, 0, noise, channel, offset, numSamples);

        // Refers to storage's channels without copying, so the processor works in place and sees
        // exactly numSamples.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, numSamples);

        {
            // As the framework's plug-in wrappers do around every block.
            const juce::ScopedLock lock (processor->getCallbackLock());
            processor->processBlock (block, midi);
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* data = block.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    // The block counter goes up only after this check, hence the + 1 to number the
                    // failing block from 1.
                    failure.report ("instance " + juce::String (index) + ": non-finite output (" + juce::String (data[i]) + ") at sample " + juce::String (i)
                                    + " of channel " + juce::String (channel) + " in block " + juce::String (blocks.load() + 1)
                                    + " (" + juce::String (sampleRate) + " Hz, " + juce::String (numSamples) + " of at most "
                                    + juce::String (maximumBlockSize) + " samples, " + (processor->isNonRealtime() ? "offline" : "realtime") + ")");
                    return;
                }
            }
        }

        ++blocks;
        samples += numSamples;

        audioSeconds += numSamples / sampleRate;
        // Positive when more audio has been rendered than time has passed: 4096 samples at 48000
        // Hz add about 85 ms, less the time spent processing.
        const auto ahead = audioSeconds - std::chrono::duration<double> (Clock::now() - reference).count();

        // A lead of up to 2 ms is left to build up, so tiny blocks run in short bursts instead of
        // sleeping after each one. A lag of up to 250 ms is caught up without sleeping; beyond
        // that, the count restarts.
        if (ahead > 0.002)
            std::this_thread::sleep_for (std::chrono::duration<double> (ahead));
        else if (ahead < -0.25)
        {
            reference = Clock::now();
            audioSeconds = 0.0;
        }

        const auto now = Clock::now();

        if (now >= nextModeSwitch)
        {
            // Some hosts switch between blocks, others re-prepare after it.
            processor->setNonRealtime (! processor->isNonRealtime());
            ++modeSwitches;
            nextModeSwitch = after (random, 0.2, 4.0);

            // Half the switches re-prepare in this same pass, since the check below compares
            // against the same now; the rest carry on with the current preparation.
            if (random.nextBool())
                nextPreparation = now;
        }

        if (now >= nextPreparation)
        {
            prepare (random);
            nextPreparation = after (random, 0.5, 6.0);
        }
    }
}

bool SoakInstance::openEditor (bool inWindow, juce::Random& random)
{
    editor.reset (processor->createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    // Set before the window is made, so that closeEditor() takes it off the desktop even when this
    // method returns false further on.
    editorInWindow = inWindow;

    if (inWindow)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);

        if (editor->getPeer() == nullptr)
            return false;
    }

    // Widths run from 400 to 1600 at 16:9, with the height rounded down: 400 gives 225, 1000 gives
    // 562.
    const auto width = 400 + random.nextInt (1201);
    editor->setSize (width, width * 9 / 16);

    // Draws it once at once, whether or not a window shows it.
    return editor->createComponentSnapshot (editor->getLocalBounds()).isValid();
}

void SoakInstance::closeEditor()
{
    if (editor == nullptr)
        return;

    if (editorInWindow)
        editor->removeFromDesktop();

    editor.reset();
}
