#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // One JUCE initialiser for the whole run: message manager, fonts, timers.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
