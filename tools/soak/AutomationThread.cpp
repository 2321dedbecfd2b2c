/*
 * Moves plug-in parameters at random from a thread of its own while the instances run. Each round
 * of run() picks one instance, tries its parameter lock, drags one parameter or all of them, and
 * sleeps. The loop ends on stop() or once the shared failure is set. The instances are held by
 * reference, so the vector must stay unchanged and outlive the thread, and must not be empty.
 */
#include "AutomationThread.h"

#include <chrono>

AutomationThread::AutomationThread (std::vector<std::unique_ptr<SoakInstance>>& instancesToUse, juce::int64 seedToUse, SoakFailure& failureToReport)
    : instances (instancesToUse),
      seed (seedToUse),
      failure (failureToReport)
{
}

AutomationThread::~AutomationThread() { stop(); }

void AutomationThread::start()
{
    thread.start ([this]
                  { run(); });
}

void AutomationThread::stop() { thread.stop(); }

void AutomationThread::run()
{
    juce::Random random (seed);

    while (thread.keepsRunning() && ! failure.hasFailed())
    {
        auto& instance = *instances[(size_t) random.nextInt ((int) instances.size())];

        {
            // A state check on this instance waits for nothing: its values stay
            // still while it runs, and the automation moves on to another instance.
            std::unique_lock<std::mutex> lock (instance.getParameterLock(), std::try_to_lock);

            if (lock.owns_lock())
            {
                const auto& parameters = instance.getProcessor().getParameters();
                // One round in four drags all parameters in turn, each in its own gesture; the
                // others drag only the one at index first.
                const auto all = random.nextInt (4) == 0;
                const auto first = random.nextInt (parameters.size());

                for (int i = 0; i < parameters.size(); ++i)
                {
                    if (! all && i != first)
                        continue;

                    auto* parameter = parameters[i];

                    // A drag of a few steps, now and then the ends of the range.
                    const auto steps = 1 + random.nextInt (5);
                    parameter->beginChangeGesture();

                    for (int step = 0; step < steps; ++step)
                    {
                        // Of 20 equally likely choices, 0 gives the minimum, 1 the maximum, and
                        // the other 18 a random value between.
                        const auto choice = random.nextInt (20);
                        const auto value = choice == 0 ? 0.0f : choice == 1 ? 1.0f
                                                                            : random.nextFloat();
                        parameter->setValueNotifyingHost (value);
                        // Counts values set, not gestures: a drag of three steps adds 3.
                        ++changes;
                    }

                    parameter->endChangeGesture();
                }
            }
        }

        // Sleeps 2 to 31 ms with the lock already released, so a state check can take it
        // meanwhile.
        std::this_thread::sleep_for (std::chrono::milliseconds (2 + random.nextInt (30)));
    }
}
