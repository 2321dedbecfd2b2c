// Shows the plug-in's editor on the desktop for editor-on-screen-test.sh to grab:
//   MistwrightEditorOnScreen X Y WIDTH HEIGHT
// The editor gets a window of its own without a title bar, its top left corner at
// (X, Y) on the screen and its inside WIDTH x HEIGHT, as a host's window holds it.
// Prints "shown" once the window is on screen and has been asked to paint, then
// keeps the window until its standard input ends.
#include "../TestProcessEnd.h"
#include "../WindowManagerAtoms.h"
#include "AirfadeAudioProcessor.h"
#include "AirfadeAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
int showEditor (juce::Rectangle<int> area)
{
    AirfadeAudioProcessor processor;
    auto editor = std::make_unique<AirfadeAudioProcessorEditor> (processor);
    editor->setBounds (area);

    // The editor keeps its own limits and aspect ratio: a size it refuses is a fault
    // of the caller, not a picture to compare.
    if (editor->getBounds() != area)
    {
        std::fprintf (stderr, "the editor took %s instead of %s\n", editor->getBounds().toString().toRawUTF8(), area.toString().toRawUTF8());
        return EXIT_FAILURE;
    }

    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* peer = editor->getPeer();
    if (peer == nullptr)
    {
        std::fprintf (stderr, "the editor got no window\n");
        return EXIT_FAILURE;
    }

    peer->performAnyPendingRepaintsNow();
    std::printf ("shown\n");
    std::fflush (stdout);

    // The end of the input ends the dispatch loop, from the message thread.
    std::thread waitForInputEnd ([]
                                 {
                                     while (std::getchar() != EOF)
                                     {
                                     }

                                     juce::MessageManager::callAsync ([]
                                                                      { juce::MessageManager::getInstance()->stopDispatchLoop(); }); });

    juce::MessageManager::getInstance()->runDispatchLoop();
    waitForInputEnd.join();

    editor->removeFromDesktop();
    return EXIT_SUCCESS;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
        return EXIT_FAILURE;
    }

    const juce::Rectangle<int> area (std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]));
    int result = EXIT_FAILURE;

    {
        const mistwright::test::WindowManagerAtoms atoms;
        const juce::ScopedJuceInitialiser_GUI juce;
        result = showEditor (area);
    }

    return mistwright::test::endTestProcess (result);
}
