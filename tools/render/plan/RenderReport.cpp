#include "RenderReport.h"

#include "measure/AirResponse.h"

#include <cmath>

namespace RenderReport
{
namespace
{
    /** To the given step (0.1, 0.001, ...): a float 20 prints as 20, not 19.999999552965164. */
    double rounded (double value, double step)
    {
        const auto scale = std::pow (10.0, std::round (-std::log10 (step)));
        return std::round (value * scale) / scale;
    }

    juce::var levelChanges (const RenderOptions::AirState& air, const std::vector<float>& measured, double sampleRate)
    {
        juce::Array<juce::var> rows;

        for (auto frequency : { 1000.0, 4000.0, 10000.0 })
        {
            auto* row = new juce::DynamicObject();
            row->setProperty ("frequencyHz", frequency);

            // Above the file's Nyquist frequency there is nothing to measure.
            row->setProperty ("measuredDb", frequency < 0.5 * sampleRate ? juce::var (rounded (AirResponse::responseDecibels (measured, frequency, sampleRate), 1.0e-3)) : juce::var());
            row->setProperty ("iso9613Db", rounded (AirResponse::isoDecibels (air, frequency), 1.0e-3));
            rows.add (juce::var (row));
        }

        return rows;
    }
} // namespace

juce::var describe (const Entry& entry, const juce::String& automationPath)
{
    const auto& job = entry.job;
    const auto& result = entry.result;
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", job.input.getFullPathName());

    // Where the input lies in the folder given, which its output's place mirrors.
    if (job.inputName.isNotEmpty())
        object->setProperty ("inputName", job.inputName);

    object->setProperty ("output", job.output.getFullPathName());

    const auto& infos = RenderOptions::getParameterInfos();

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto from = result.startAir.values[i], to = result.endAir.values[i];
        const auto automated = job.automation != nullptr && ! (*job.automation)[i].empty();

        if (! automated && juce::exactlyEqual (from, to))
        {
            object->setProperty (infos[i].option, rounded (from, infos[i].step));
            continue;
        }

        auto* path = new juce::DynamicObject();
        path->setProperty ("from", rounded (from, infos[i].step));
        path->setProperty ("to", rounded (to, infos[i].step));

        if (automated)
            path->setProperty ("automation", automationPath);

        object->setProperty (infos[i].option, juce::var (path));
    }

    object->setProperty ("sampleRate", result.sampleRate);
    object->setProperty ("channels", result.numChannels);
    object->setProperty ("format", result.outputFormat);
    object->setProperty ("bitsPerSample", result.bitsPerSample);
    object->setProperty ("lengthSamples", result.outputLength);
    object->setProperty ("lengthSeconds", rounded ((double) result.outputLength / result.sampleRate, 1.0e-6));
    object->setProperty ("tail", job.tail);

    // The samples rendered as a seamless loop, if any.
    if (result.loop.isLooped())
    {
        auto* loop = new juce::DynamicObject();
        loop->setProperty ("start", result.loop.loop.start);
        loop->setProperty ("length", result.loop.loop.getLength());
        object->setProperty ("loop", juce::var (loop));
    }
    else
    {
        object->setProperty ("loop", juce::var());
    }

    object->setProperty ("levelChange", levelChanges (result.startAir, result.measuredResponse, result.sampleRate));

    // Moving values: measured again at the values the file ends with.
    if (! result.measuredEndResponse.empty())
        object->setProperty ("levelChangeAtEnd", levelChanges (result.endAir, result.measuredEndResponse, result.sampleRate));

    object->setProperty ("clippedSamples", result.numClipped);
    object->setProperty ("elapsedSeconds", rounded (result.elapsedSeconds, 1.0e-6));
    object->setProperty ("pluginSeconds", rounded (result.pluginSeconds, 1.0e-6));
    object->setProperty ("fileSeconds", rounded (result.fileSeconds, 1.0e-6));
    return juce::var (object);
}

bool write (const juce::File& target,
            const std::vector<Entry>& entries,
            const juce::String& pluginPath,
            const juce::String& automationPath,
            int jobs,
            double elapsedSeconds,
            juce::String& error,
            const juce::var& shard)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("program", RenderOptions::versionText);
    root->setProperty ("plugin", pluginPath);
    root->setProperty ("jobs", jobs);
    root->setProperty ("elapsedSeconds", rounded (elapsedSeconds, 1.0e-6));

    juce::Array<juce::var> outputs;

    for (const auto& entry : entries)
        outputs.add (describe (entry, automationPath));

    root->setProperty ("outputs", outputs);

    if (! shard.isVoid())
        root->setProperty ("shard", shard);

    return writeText (target, juce::var (root), error);
}

bool writeText (const juce::File& target, const juce::var& report, juce::String& error)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    // Six decimals: what the values were rounded to, without binary noise in print.
    const auto text = juce::JSON::toString (report, juce::JSON::FormatOptions {}.withMaxDecimalPlaces (6)) + "\n";

    if (! temporary.getFile().replaceWithText (text, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write the report " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace RenderReport
