#pragma once

#include "plan/PlannedJobs.h"

/** Turns the command line of an --output-dir job into the outputs to render, and
    checks all of them, and the report and plots, before anything is written.
*/
namespace RenderPlan
{
struct Plan
{
    PlannedJobs jobs; // this slice's outputs, each made into its RenderJob when asked for
    std::vector<juce::File> plots; // one per set of values with --plot, indexed by RenderJob::setIndex; empty if another slice draws it
    juce::File outputDir, report;
    std::vector<size_t> positions; // with --shard, each job's place in the whole job; empty for the whole job
    size_t numPlanned = 0; // outputs of the whole job
    size_t numUpToDate = 0; // of this slice's jobs, kept by --update
    juce::String pluginDescription, automationFingerprint; // what the outputs' records hold of them
};

/** The part of an output's name that tells the sets apart: the values that vary
    between them, for example "5C-30pct-100m"; empty when only one set is given.
*/
juce::String describeSet (const std::array<RenderOptions::ValueSpan, RenderOptions::numParameters>& values,
                          const std::array<bool, RenderOptions::numParameters>& varies);

/** Checks everything and makes the plan, or says what is wrong. Nothing is
    written, except the output folder, created once everything else has passed.
    With --shard the plan holds that slice's jobs, checked as fully as the whole
    job's; with --list only what naming the outputs needs is checked, and nothing
    is created. With --update, the jobs whose outputs are up to date are marked so
    and their inputs are not read through; the others replace what is there.
*/
juce::Result make (const RenderOptions::Options& options, const juce::String& pluginDescription, Plan& plan);

/** Whether two paths name the same file, through links and "..", even if the second does not exist yet. */
bool isSameFile (const juce::File& existing, const juce::File& other);

/** Refuses to write over an input, over a folder, or over an existing file without --force. */
juce::Result checkWritable (const juce::File& target, const juce::String& what, const juce::File& input, bool mayReplace);

/** Reads --automation, if given, refusing a bad file with the row that is wrong. */
juce::Result loadAutomation (const RenderOptions::Options& options, std::shared_ptr<const Automation::Curves>& automation);

/** A path from the command line, relative to the working folder. */
juce::File resolve (const juce::String& path);
} // namespace RenderPlan
