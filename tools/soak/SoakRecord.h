#pragma once

#include "ProcessSample.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The soak's samples over time, their CSV report, and the verdict on growth. */
class SoakRecord
{
public:
    struct Counters
    {
        juce::int64 blocks = 0;
        juce::int64 audioSamples = 0;
        juce::int64 preparations = 0;
        juce::int64 modeSwitches = 0;
        juce::int64 parameterChanges = 0;
        juce::int64 stateChecks = 0;
        juce::int64 editorsOpened = 0;
    };

    struct Sample
    {
        double seconds = 0.0;
        ProcessSample process;
        Counters counters;
    };

    /** Starts the CSV report if a file is given; fails if it cannot be written. */
    juce::Result startReport (const juce::File& file);

    void add (const Sample& sample);
    const std::vector<Sample>& getSamples() const noexcept { return samples; }

    /** The samples' one-line form, as printed while the soak runs. */
    static juce::String describe (const Sample& sample);

    /** Compares the samples after the warm-up with the highest one inside it (every
        one, or for resident memory the median of the last tenth); returns what
        grew, one line each, or nothing.
    */
    juce::StringArray findGrowth (double warmUpSeconds) const;

    /** The figures for the summary: start, the sample nearest the given time, end,
        and the range of each quantity after the warm-up.
    */
    juce::String summarise (double middleSeconds, double warmUpSeconds) const;

    // How far memory may rise above its warm-up peak; see the .cpp for why.
    static constexpr size_t residentTolerance = 8 * 1024 * 1024;
    static constexpr size_t heapTolerance = 4 * 1024 * 1024;
    // How many X windows, pixmaps or colormaps more than at the warm-up's peak the
    // editors open at one moment may hold.
    static constexpr int xResourceTolerance = 32;

private:
    struct WarmUp
    {
        ProcessSample peak;
        size_t numSamples = 0;
    };

    WarmUp getWarmUp (double warmUpSeconds) const;

    std::vector<Sample> samples;
    std::unique_ptr<juce::FileOutputStream> report;
};
