#include "TestProcessEnd.h"
#include "WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;

    {
        const mistwright::test::WindowManagerAtoms atoms;

        // One JUCE initialiser for the whole run: message manager, fonts, timers.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return mistwright::test::endTestProcess (result);
}
