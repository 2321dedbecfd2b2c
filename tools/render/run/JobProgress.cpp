/*
 * Writes how many files are done and a guess at the time left to stderr. The constructor starts
 * the clock and finds out whether stderr is a terminal, which decides how update() draws and
 * whether finish() ends the line.
 */
#include "JobProgress.h"

#include <cmath>
#include <iostream>
#include <unistd.h>

JobProgress::JobProgress (int totalFiles, bool enabledToUse)
    : total (totalFiles),
      enabled (enabledToUse),
      isTerminal (isatty (STDERR_FILENO) != 0),
      startTicks (juce::Time::getHighResolutionTicks())
{
}

juce::String JobProgress::describeTimeLeft (double seconds)
{
    // Rounded up, and never below zero: 64.2 s becomes 65, "about 1 min 5 s left".
    const auto whole = (int) std::ceil (std::max (0.0, seconds));

    if (whole < 60)
        return "about " + juce::String (whole) + " s left";

    return "about " + juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s left";
}

void JobProgress::update (int filesDone, double filesUnderWay)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getHighResolutionTicks();
    const auto elapsed = juce::Time::highResolutionTicksToSeconds (now - startTicks);
    // With 2 files done and 0.5 under way of 10 after 50 s, a file takes 20 s, so the 7.5
    // remaining need 150 s.
    const auto progress = (double) filesDone + filesUnderWay;

    // The rate so far, files per second, tells the rest; nothing to tell before any progress.
    const auto left = progress > 0.0 ? juce::String (", ") + describeTimeLeft (elapsed / progress * ((double) total - progress)) : juce::String();
    const auto line = "rendered " + juce::String (filesDone) + " of " + juce::String (total) + " files" + (filesDone == total ? juce::String() : left);

    if (isTerminal)
    {
        // Redrawn at most ten times a second, and whenever a file is done.
        if (filesDone == lastDone && juce::Time::highResolutionTicksToSeconds (now - lastDrawTicks) < 0.1)
            return;

        // The carriage return erases nothing, so the padding covers what a longer line left
        // behind.
        std::cerr << "\r" << line.paddedRight (' ', 60).toStdString() << std::flush;
    }
    else if (filesDone != lastDone)
    {
        std::cerr << line.toStdString() << "\n"
                  << std::flush;
    }

    // A skipped redraw returns before this, so the tenth of a second counts from the last line
    // drawn.
    lastDone = filesDone;
    lastDrawTicks = now;
}

void JobProgress::finish()
{
    if (enabled && isTerminal)
        std::cerr << "\n"
                  << std::flush;
}
