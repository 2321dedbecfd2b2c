#pragma once

#include "plan/RenderPlan.h"

/** The reports of the slices of a job (--shard K/N --report), merged into the
    report that rendering the whole job on one machine writes.
*/
namespace ReportMerge
{
/** The command line without what may differ between the slices of one job:
    --shard, --report, --jobs, --quiet and --force.
*/
juce::StringArray getJobArguments (const juce::StringArray& arguments);

/** What a slice's report adds: which slice, of which job, and where its outputs
    stand in the whole job. rendered holds the plan's indices of those rendered.
*/
juce::var describeSlice (const RenderOptions::Options& options,
                         const RenderPlan::Plan& plan,
                         const std::vector<size_t>& rendered,
                         const juce::String& pluginVersion);

/** Reads the slices' reports and writes the merged one, or says why they do not
    make one job: other command lines or versions, a slice twice or missing.
    Notes (slices with outputs that failed) go to notes.
*/
juce::Result merge (const juce::StringArray& reportPaths, const juce::String& targetPath, bool force, juce::StringArray& notes, int& numOutputs);
} // namespace ReportMerge
