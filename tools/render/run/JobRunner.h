#pragma once

#include "run/JobList.h"

#include <functional>

/** Renders many jobs on a number of job threads, each with one plug-in instance of
    its own that it keeps from file to file. A job thread opens the files, has its
    instance made ready for each and renders; the calling thread, the message
    thread, does only what JUCE's VST3 host must do there (loading, preparing and
    releasing instances) and hears of the jobs as they end. With one thread, the
    calling thread renders everything itself. Every output is the same as a lone
    render's.
*/
namespace JobRunner
{
struct Outcome
{
    size_t jobIndex;
    bool ok;
    juce::String error;
    RenderResult result;

    // Left by onCommitted on the job thread, for onFinished.
    juce::String reportEntry;
    juce::Result recorded { juce::Result::ok() };
};

/** The jobs to render, in the order they are taken: by set of values, then by rate
    and channel count, so that an instance renders file after file without being
    prepared again. Jobs found up to date are left out.
*/
std::vector<size_t> makeOrder (const JobList& jobs);

/** Runs the jobs on up to numThreads threads. onCommitted is called on the job
    thread of each job whose output is in place, before anything else hears of it,
    for the work each output needs of its own (its record), so that the calling
    thread does not do it for all of them one after another; onFinished hears of
    each job as it ends (on the calling thread, in the order they end),
    onProgress of the files done and how far the ones under way have got.
*/
void run (const JobList& jobs,
          const juce::File& bundle,
          int numThreads,
          const std::function<void (Outcome&)>& onCommitted,
          const std::function<void (const Outcome&)>& onFinished,
          const std::function<void (int, double)>& onProgress);
} // namespace JobRunner
