#pragma once

#include "plan/PlannedJobs.h"

/** What this program knows of the outputs it wrote before, so that --update keeps
    those that are up to date and renders the rest.

    Every output of an --output-dir job gets a record once it is in place: a small
    text file under OUTDIR/.mistwright-records/, at the output's own relative path
    plus ".record". Its first lines name the output file as it was left (device,
    inode, size and modification time), the input as it was read (path, size,
    modification time) and every setting that changes the output's bytes, each
    line compared as text; the rest is the output's entry in the report, as the
    report's text holds it. A record is written through a temporary file and only
    after its output, so whenever a run is stopped, an output either has a record
    that describes it or is rendered again. Each output is written by one slice
    only, and so is its record: slices on several machines can share one output
    folder.
*/
namespace OutputRecords
{
/** The hidden folder that holds the records of the outputs in outputDir. */
juce::File getFolder (const juce::File& outputDir);

/** The settings that change an output's bytes, in one line: the values (or the
    automation file's contents), the tail, looping, metadata, dither, the output's
    format and encoding, and the plug-in's and this program's versions.
*/
juce::String describeSettings (const RenderJob& job, const juce::String& pluginDescription, const juce::String& automationFingerprint);

/** A fingerprint of an automation file's bytes; empty for none. */
juce::String fingerprintFile (const juce::File& file);

/** Whether the output on the disk is the one its record describes, made from the
    input as it is now with these settings.
*/
bool isUpToDate (const juce::File& outputDir, const RenderJob& job, const juce::String& settings);

/** Writes an output's record, once the output is in place. */
juce::Result write (const juce::File& outputDir, const RenderJob& job, const juce::String& settings, const juce::String& reportEntry);

/** The report entry kept in an up-to-date output's record, as the report holds it. */
juce::String readReportEntry (const juce::File& outputDir, const RenderJob& job);

/** Removes the temporary files that a run stopped without its clean-up (SIGKILL,
    a lost machine) left beside these outputs and their records: hidden files named
    as the renderer names its temporary files for exactly these outputs, so that
    the temporary files of outputs that another slice is writing are left alone.
    The side files (the report, the plots) are cleaned alike; empty ones are skipped.
*/
void removeLeftovers (const juce::File& outputDir, const PlannedJobs& jobs, const std::vector<juce::File>& sideFiles);
} // namespace OutputRecords
