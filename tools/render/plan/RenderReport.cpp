#include "RenderReport.h"

#include "files/InterruptCleanup.h"
#include "measure/AirResponse.h"
#include "plan/TextSpool.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace RenderReport
{
namespace
{
    /** The names of an entry's fields, made once: a juce::Identifier made from text
        is looked up in a pool behind one lock, which the job threads that describe
        their outputs side by side would queue for.
    */
    namespace Field
    {
        const juce::Identifier input ("input");
        const juce::Identifier inputName ("inputName");
        const juce::Identifier output ("output");
        const juce::Identifier from ("from");
        const juce::Identifier to ("to");
        const juce::Identifier automation ("automation");
        const juce::Identifier sampleRate ("sampleRate");
        const juce::Identifier channels ("channels");
        const juce::Identifier format ("format");
        const juce::Identifier bitsPerSample ("bitsPerSample");
        const juce::Identifier lengthSamples ("lengthSamples");
        const juce::Identifier lengthSeconds ("lengthSeconds");
        const juce::Identifier tail ("tail");
        const juce::Identifier start ("start");
        const juce::Identifier length ("length");
        const juce::Identifier loop ("loop");
        const juce::Identifier levelChange ("levelChange");
        const juce::Identifier levelChangeAtEnd ("levelChangeAtEnd");
        const juce::Identifier clippedSamples ("clippedSamples");
        const juce::Identifier elapsedSeconds ("elapsedSeconds");
        const juce::Identifier pluginSeconds ("pluginSeconds");
        const juce::Identifier fileSeconds ("fileSeconds");
        const juce::Identifier frequencyHz ("frequencyHz");
        const juce::Identifier measuredDb ("measuredDb");
        const juce::Identifier iso9613Db ("iso9613Db");

        /** The field of a parameter's value, named by its option. */
        const juce::Identifier& getValueName (size_t parameter)
        {
            static const auto names = []
            {
                std::vector<juce::Identifier> made;

                for (const auto& info : RenderOptions::getParameterInfos())
                    made.emplace_back (info.option);

                return made;
            }();

            return names[parameter];
        }
    } // namespace Field

    /** To the given step (0.1, 0.001, ...): a float 20 prints as 20, not 19.999999552965164. */
    double rounded (double value, double step)
    {
        const auto scale = std::pow (10.0, std::round (-std::log10 (step)));
        return std::round (value * scale) / scale;
    }

    constexpr double levelFrequencies[] { 1000.0, 4000.0, 10000.0 };

    /** The measured levels at levelFrequencies. A thread's outputs come one after
        another from one instance made ready once, so most share their response:
        each thread keeps the levels of the last it measured.
    */
    const std::vector<double>& measureLevels (const std::vector<float>& measured, double sampleRate)
    {
        thread_local struct
        {
            std::vector<float> response;
            double sampleRate = 0.0;
            std::vector<double> levels;
        } last;

        const auto same = juce::exactlyEqual (last.sampleRate, sampleRate) && last.response.size() == measured.size()
                          && (measured.empty() || std::memcmp (last.response.data(), measured.data(), measured.size() * sizeof (float)) == 0);

        if (! same || last.levels.empty())
        {
            last.response = measured;
            last.sampleRate = sampleRate;
            last.levels.clear();

            for (auto frequency : levelFrequencies)
                last.levels.push_back (AirResponse::responseDecibels (measured, frequency, sampleRate));
        }

        return last.levels;
    }

    juce::var levelChanges (const RenderOptions::AirState& air, const std::vector<float>& measured, double sampleRate)
    {
        juce::Array<juce::var> rows;
        const auto& levels = measureLevels (measured, sampleRate);

        for (size_t i = 0; i < std::size (levelFrequencies); ++i)
        {
            const auto frequency = levelFrequencies[i];
            auto* row = new juce::DynamicObject();
            row->setProperty (Field::frequencyHz, frequency);

            // Above the file's Nyquist frequency there is nothing to measure.
            row->setProperty (Field::measuredDb, frequency < 0.5 * sampleRate ? juce::var (rounded (levels[i], 1.0e-3)) : juce::var());
            row->setProperty (Field::iso9613Db, rounded (AirResponse::isoDecibels (air, frequency), 1.0e-3));
            rows.add (juce::var (row));
        }

        return rows;
    }
} // namespace

juce::var describe (const RenderJob& job, const RenderResult& result, const juce::String& automationPath)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (Field::input, job.input.getFullPathName());

    // Where the input lies in the folder given, which its output's place mirrors.
    if (job.inputName.isNotEmpty())
        object->setProperty (Field::inputName, job.inputName);

    object->setProperty (Field::output, job.output.getFullPathName());

    const auto& infos = RenderOptions::getParameterInfos();

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto from = result.startAir.values[i], to = result.endAir.values[i];
        const auto automated = job.automation != nullptr && ! (*job.automation)[i].empty();

        if (! automated && juce::exactlyEqual (from, to))
        {
            object->setProperty (Field::getValueName (i), rounded (from, infos[i].step));
            continue;
        }

        auto* path = new juce::DynamicObject();
        path->setProperty (Field::from, rounded (from, infos[i].step));
        path->setProperty (Field::to, rounded (to, infos[i].step));

        if (automated)
            path->setProperty (Field::automation, automationPath);

        object->setProperty (Field::getValueName (i), juce::var (path));
    }

    object->setProperty (Field::sampleRate, result.sampleRate);
    object->setProperty (Field::channels, result.numChannels);
    object->setProperty (Field::format, result.outputFormat);
    object->setProperty (Field::bitsPerSample, result.bitsPerSample);
    object->setProperty (Field::lengthSamples, result.outputLength);
    object->setProperty (Field::lengthSeconds, rounded ((double) result.outputLength / result.sampleRate, 1.0e-6));
    object->setProperty (Field::tail, job.tail);

    // The samples rendered as a seamless loop, if any.
    if (result.loop.isLooped())
    {
        auto* loop = new juce::DynamicObject();
        loop->setProperty (Field::start, result.loop.loop.start);
        loop->setProperty (Field::length, result.loop.loop.getLength());
        object->setProperty (Field::loop, juce::var (loop));
    }
    else
    {
        object->setProperty (Field::loop, juce::var());
    }

    object->setProperty (Field::levelChange, levelChanges (result.startAir, result.measuredResponse, result.sampleRate));

    // Moving values: measured again at the values the file ends with.
    if (! result.measuredEndResponse.empty())
        object->setProperty (Field::levelChangeAtEnd, levelChanges (result.endAir, result.measuredEndResponse, result.sampleRate));

    object->setProperty (Field::clippedSamples, result.numClipped);
    object->setProperty (Field::elapsedSeconds, rounded (result.elapsedSeconds, 1.0e-6));
    object->setProperty (Field::pluginSeconds, rounded (result.pluginSeconds, 1.0e-6));
    object->setProperty (Field::fileSeconds, rounded (result.fileSeconds, 1.0e-6));
    return juce::var (object);
}

namespace
{
    // Six decimals: what the values were rounded to, without binary noise in print.
    const auto format = juce::JSON::FormatOptions {}.withMaxDecimalPlaces (6);

    /** An entry of "outputs" stands two levels into the report. */
    constexpr int entryIndentLevel = 4;

    /** JSON text as the report holds it: JUCE ends its lines with "\r\n", the report with "\n". */
    juce::String toText (const juce::var& value, int indentLevel)
    {
        return juce::JSON::toString (value, format.withIndentLevel (indentLevel)).removeCharacters ("\r");
    }

    juce::var describeRun (const juce::String& pluginPath, int jobs, double elapsedSeconds, const juce::Array<juce::var>& outputs, const juce::var& shard)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("program", RenderOptions::versionText);
        root->setProperty ("plugin", pluginPath);
        root->setProperty ("jobs", jobs);
        root->setProperty ("elapsedSeconds", rounded (elapsedSeconds, 1.0e-6));
        root->setProperty ("outputs", outputs);

        if (! shard.isVoid())
            root->setProperty ("shard", shard);

        return juce::var (root);
    }

    bool writeUtf8 (juce::OutputStream& stream, const juce::String& text)
    {
        return stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** The report's text around its entries, as JUCE writes it: the report with two
        empty objects for outputs shows what comes before the first entry, between
        two and after the last. Strings hold no line breaks, so the empty objects'
        text, "{" and a line break, is found nowhere else.
    */
    struct Frame
    {
        juce::String before, between, after;
    };

    bool frame (const juce::var& root, Frame& parts)
    {
        const auto text = toText (root, 0) + "\n";
        const auto marker = "{\n" + juce::String::repeatedString (" ", entryIndentLevel) + "}";
        const auto first = text.indexOf (marker);
        const auto second = first < 0 ? -1 : text.indexOf (first + marker.length(), marker);

        if (second < 0)
        {
            jassertfalse; // the entries are not where entryIndentLevel expects them
            return false;
        }

        parts.before = text.substring (0, first);
        parts.between = text.substring (first + marker.length(), second);
        parts.after = text.substring (second + marker.length());
        return true;
    }
} // namespace

juce::String describeAsText (const RenderJob& job, const RenderResult& result, const juce::String& automationPath)
{
    return toText (describe (job, result, automationPath), entryIndentLevel);
}

bool write (const juce::File& target,
            const RenderJob& job,
            const RenderResult& result,
            const juce::String& pluginPath,
            const juce::String& automationPath,
            double elapsedSeconds,
            juce::String& error)
{
    return writeText (target, describeRun (pluginPath, 1, elapsedSeconds, { describe (job, result, automationPath) }, {}), error);
}

bool write (const juce::File& target,
            TextSpool& entries,
            const juce::String& pluginPath,
            int jobs,
            double elapsedSeconds,
            juce::String& error,
            const juce::var& shard)
{
    if (entries.isEmpty() && ! entries.hasFailed())
        return writeText (target, describeRun (pluginPath, jobs, elapsedSeconds, {}, shard), error);

    Frame parts;
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    auto ok = frame (describeRun (pluginPath, jobs, elapsedSeconds, { juce::var (new juce::DynamicObject()), juce::var (new juce::DynamicObject()) }, shard), parts)
              && InterruptCleanup::track (temporary.getFile());

    if (ok)
    {
        juce::FileOutputStream stream (temporary.getFile());
        auto first = true;

        ok = stream.openedOk() && writeUtf8 (stream, parts.before)
             && entries.forEach ([&] (size_t, const void* bytes, size_t size)
                                 {
                                     const auto separated = first || writeUtf8 (stream, parts.between);
                                     first = false;
                                     return separated && stream.write (bytes, size); })
             && writeUtf8 (stream, parts.after);
        stream.flush();
        ok = ok && stream.getStatus().wasOk();
    }

    ok = ok && temporary.overwriteTargetFileWithTemporary();
    temporary.deleteTemporaryFile();
    InterruptCleanup::untrack (temporary.getFile());

    if (! ok)
        error = "cannot write the report " + target.getFullPathName();

    return ok;
}

bool writeText (const juce::File& target, const juce::var& report, juce::String& error)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto text = juce::JSON::toString (report, format) + "\n";

    if (! temporary.getFile().replaceWithText (text, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write the report " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace RenderReport
