#include "AirfadeAudioProcessor.h"
#include "AirfadeAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
/** Ends the program with a message if the guarded step has not finished by the
    deadline. A window that cannot be closed blocks the message thread, which runs
    the test, so no assertion could report it; without this the run would only end
    at CTest's time-out.
*/
class HangGuard
{
public:
    HangGuard (const char* stepToName, std::chrono::seconds deadline)
        : step (stepToName),
          watcher ([this, deadline]
                   {
                       std::unique_lock<std::mutex> lock (mutex);

                       if (! finished.wait_for (lock, deadline, [this] { return done; }))
                       {
                           std::fprintf (stderr, "%s did not finish within %d s\n", step, (int) deadline.count());
                           std::fflush (stderr);
                           std::_Exit (EXIT_FAILURE);
                       } })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        finished.notify_all();
        watcher.join();
    }

private:
    const char* step;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher;
};
} // namespace

// A host opens the editor in a window of its own and closes it again. On Windows the
// window's peer starts a thread that waits for the display's vertical blank; where
// the display has none (Wine on a virtual X server, headless or remote sessions) that
// thread used to ignore the request to stop, and closing the window hung the host.
TEST (EditorWindow, OpensOnTheDesktopAndClosesAgain)
{
    AirfadeAudioProcessor processor;

    for (int round = 0; round < 2; ++round)
    {
        auto editor = std::make_unique<AirfadeAudioProcessorEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        ASSERT_NE (editor->getPeer(), nullptr);
        EXPECT_TRUE (editor->isShowing());

        const HangGuard guard ("closing the editor's window", std::chrono::seconds (60));
        editor->removeFromDesktop();
        EXPECT_EQ (editor->getPeer(), nullptr);
        editor.reset();
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
