#pragma once

#include <juce_core/juce_core.h>

/** The progress of a batch on stderr: files done, the total and an estimate of
    the time left. A terminal gets one line redrawn in place; a log gets a plain
    line for every finished file.
*/
class JobProgress
{
public:
    JobProgress (int totalFiles, bool enabled);

    /** A file is done; fraction is how far the files under way have got, in files. */
    void update (int filesDone, double filesUnderWay);

    /** Ends the line on a terminal. */
    void finish();

    /** For example "about 1 min 5 s left". */
    static juce::String describeTimeLeft (double seconds);

private:
    int total;
    bool enabled, isTerminal;
    int lastDone = 0;
    juce::int64 startTicks, lastDrawTicks = 0;
};
