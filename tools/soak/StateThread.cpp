/*
 * Saves a randomly picked instance's state over and over, restoring it first on the spare, then on
 * a randomly picked live instance. Both restores go through the same check, which saves again and
 * compares. The first mismatch is reported to the shared failure object and ends the loop, as does
 * a failure already recorded there.
 */
#include "StateThread.h"

#include "StateCompare.h"

#include <chrono>

StateThread::StateThread (std::vector<std::unique_ptr<SoakInstance>>& instancesToUse, AirfadeAudioProcessor& spareToUse, juce::int64 seedToUse, SoakFailure& failureToReport)
    : instances (instancesToUse),
      spare (spareToUse),
      seed (seedToUse),
      failure (failureToReport)
{
}

StateThread::~StateThread() { stop(); }

void StateThread::start()
{
    thread.start ([this]
                  { run(); });
}

void StateThread::stop() { thread.stop(); }

bool StateThread::checkRestore (juce::AudioProcessor& target, const juce::MemoryBlock& saved, const juce::String& description)
{
    target.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock again;
    target.getStateInformation (again);

    const auto difference = StateCompare::findDifference (saved, again);

    if (difference.isNotEmpty())
    {
        failure.report ("state restored on " + description + ": " + difference);
        return false;
    }

    ++checks;
    return true;
}

void StateThread::run()
{
    juce::Random random (seed);

    while (thread.keepsRunning() && ! failure.hasFailed())
    {
        // Both draws may pick the same instance, which then gets its own state back. The list must
        // not be empty, as nextInt needs a positive bound.
        auto& source = *instances[(size_t) random.nextInt ((int) instances.size())];
        auto& target = *instances[(size_t) random.nextInt ((int) instances.size())];

        // Saved while the automation and the audio run on, as a host saves a session.
        juce::MemoryBlock saved;
        source.getProcessor().getStateInformation (saved);

        const auto from = "from instance " + juce::String (source.getIndex());

        if (! checkRestore (spare, saved, "the spare instance " + from))
            return;

        {
            // Held across the restore and the save that checks it: a parameter moved in between
            // would show up as a difference.
            const std::lock_guard<std::mutex> lock (target.getParameterLock());

            if (! checkRestore (target.getProcessor(), saved, "instance " + juce::String (target.getIndex()) + " " + from))
                return;
        }

        // nextInt (200) gives 0 to 199, so the pause lasts 10 to 209 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (10 + random.nextInt (200)));
    }
}
