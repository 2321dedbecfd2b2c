#pragma once

#include "run/RenderJob.h"

#include <functional>

/** Renders many jobs, several at once, each with its own plug-in instance. JUCE's
    VST3 host loads, prepares and releases plug-ins on the message thread, so that
    happens here, on the calling thread, one job after another; the rendering
    itself runs on worker threads, or here too when there is only one thread.
    Every output is the same as a lone render's.
*/
namespace JobRunner
{
struct Outcome
{
    size_t jobIndex;
    bool ok;
    juce::String error;
    RenderResult result;
};

/** Runs the jobs on up to numThreads threads; onFinished hears of each job as it
    ends (on the calling thread, in the order they end), onProgress of the files
    done and how far the ones under way have got.
*/
void run (const std::vector<RenderJob>& jobs,
          const juce::File& bundle,
          int numThreads,
          const std::function<void (const Outcome&)>& onFinished,
          const std::function<void (int, double)>& onProgress);
} // namespace JobRunner
