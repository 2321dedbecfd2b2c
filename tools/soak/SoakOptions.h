#pragma once

#include <juce_core/juce_core.h>

/** The soak program's command line. */
struct SoakOptions
{
    double durationSeconds = 60.0;
    int instances = 4;
    juce::File reportFile; // CSV of the samples; none if empty
    juce::int64 seed = 1;
    double sampleSeconds = 10.0; // between resource samples
    double warmUpFraction = 0.1; // of the duration, before growth is judged
    bool windows = true; // editors in real desktop windows, or only as components
    bool help = false;

    /** Parses argv[1...]; on bad input returns a failure that says what is wrong. */
    static juce::Result parse (const juce::StringArray& arguments, SoakOptions& result);

    static const char* usage();
};
