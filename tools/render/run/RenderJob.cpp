/*
 * Renders one job from input file to output file. JobRender::open() opens the input, settles the
 * loop, creates the output and notes the values at both ends; run() then has the job's host
 * prepared for the start values, filters the file and commits the output. In between, renderAll()
 * walks the spans of LoopRegion, primes the looped one and has renderSpan() read, filter and write
 * chunk by chunk. The input's read position is shared by these steps: spans follow one another
 * without seeking, so whatever moves it must put it back.
 */
#include "RenderJob.h"

#include "measure/AirResponse.h"

#include <algorithm>

namespace
{
constexpr int chunkSize = 32768;
static_assert (chunkSize % PluginHost::blockSize == 0, "chunks keep the blocks where a plain stream of blocks has them");

/** The samples of each channel read, filtered and written at a time: as many in all
    as two channels of chunkSize, so that a file of many channels takes no more memory.
*/
int getChunkLength (int numChannels)
{
    // Rounded down to whole blocks, and never less than one. Mono and stereo get 32768 samples;
    // six channels get 65536 / 6 = 10922, rounded to 21 blocks or 10752; from 129 channels on the
    // division leaves no whole block and the minimum of 512 applies.
    return std::max (PluginHost::blockSize, chunkSize * 2 / std::max (2, numChannels) / PluginHost::blockSize * PluginHost::blockSize);
}

juce::String describeChannels (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}

double secondsSince (juce::int64 ticks)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - ticks);
}

juce::String describeAudio (const InputAudioFile& input)
{
    const auto seconds = (double) input.getLengthInSamples() / input.getSampleRate();
    return input.getFormatName() + ", " + juce::String (input.getSampleRate()) + " Hz, "
           + describeChannels (input.getNumChannels()) + ", " + juce::String (input.getBitsPerSample()) + "-bit"
           + (input.isFloatingPoint() ? " float" : "") + ", " + juce::String (seconds, 2) + " s";
}
} // namespace

// A ramp reaches its end value on the last input sample and holds it through a tail: from 0 to 10
// over 101 samples, sample 50 gives 5. Automation, where there is some, takes the ramp's place and
// is asked for the unclamped time, so it can go on moving in the tail. An input of one sample or
// none gets the start value.
RenderOptions::AirState RenderJob::valuesAt (juce::int64 sample, juce::int64 length, double sampleRate) const
{
    RenderOptions::AirState air;
    const auto position = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, length - 1), sample);
    const auto fraction = length > 1 ? (double) position / (double) (length - 1) : 0.0;

    for (size_t i = 0; i < values.size(); ++i)
    {
        if (automation != nullptr && ! (*automation)[i].empty())
            air.values[i] = Automation::valueAt ((*automation)[i], (double) sample / sampleRate);
        else
            air.values[i] = (float) (values[i].from + (values[i].to - values[i].from) * fraction);
    }

    return air;
}

// An automation of a single point counts as fixed. LoopRegion::choose() and renderSpan() both rely
// on this answer.
bool RenderJob::hasMovingValues() const
{
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].isRamp() || (automation != nullptr && (*automation)[i].size() > 1))
            return true;

    return false;
}

juce::String RenderJob::describeSettings (bool dithered, bool looped) const
{
    // Coding history is ASCII: the units lose their degree sign.
    const auto ascii = [] (const juce::String& text)
    {
        juce::String result;

        // Spaces go too, so each value stays one word in the list joined with spaces.
        for (auto c : text)
            if (c > 32 && c < 127)
                result += juce::String::charToString (c);

        return result;
    };

    RenderOptions::AirState from, to;

    for (size_t i = 0; i < values.size(); ++i)
    {
        from.values[i] = values[i].from;
        to.values[i] = values[i].to;
    }

    // Snapped as startAir and endAir are, so the text names the values on their steps, not as they
    // were typed.
    from = from.snappedToSteps();
    to = to.snappedToSteps();
    juce::StringArray texts;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto index = (RenderOptions::ParameterIndex) i;
        auto value = juce::String (RenderOptions::getParameterInfos()[i].option) + "=";

        if (automation != nullptr && ! (*automation)[i].empty())
            value << "automated";
        else if (values[i].isRamp())
            value << ascii (RenderOptions::formatValue (index, from.get (index))) << ".." << ascii (RenderOptions::formatValue (index, to.get (index)));
        else
            value << ascii (RenderOptions::formatValue (index, from.get (index)));

        texts.add (value);
    }

    return texts.joinIntoString (" ") + (looped ? " loop" : "") + (tail ? " tail" : "") + "; dither=" + (dithered ? "TPDF" : "none");
}

//==============================================================================
std::unique_ptr<JobRender> JobRender::open (const RenderJob& job, juce::String& error)
{
    std::unique_ptr<JobRender> render (new JobRender (job));
    render->startTicks = juce::Time::getHighResolutionTicks();

    if (! render->openFiles (error))
        return nullptr;

    render->describeFiles();
    return render;
}

// The loop is settled before the output is created, so a refused combination of options leaves no
// output begun. The settings text needs that choice as well.
bool JobRender::openFiles (juce::String& error)
{
    input = InputAudioFile::open (job.input, error, ! job.inputChecked);

    if (input == nullptr)
        return false;

    if (auto chosen = LoopRegion::choose (job.loop,
                                          LoopRegion::read (input->getMetadata(), input->getFormatName(), input->getLengthInSamples()),
                                          input->getLengthInSamples(),
                                          job.hasMovingValues(),
                                          job.tail,
                                          job.input.getFullPathName(),
                                          result.loop);
        chosen.failed())
    {
        error = chosen.getErrorMessage();
        return false;
    }

    const auto encoding = OutputAudioFile::chooseEncoding (job.output, *input, job.encoding);
    const auto bits = SampleEncodings::getBitsPerSample (encoding);
    const auto inputEncoding = input->getEncoding();

    // Said only where the encoding was not asked for: a user who names one expects the change.
    if (SampleEncodings::isLossy (inputEncoding) && encoding != inputEncoding && ! job.encoding.has_value())
        result.metadataNotes.add ("note: the input holds " + SampleEncodings::describe (inputEncoding) + " samples, which the "
                                  + SampleEncodings::getName (SampleEncodings::containerOf (job.output)) + " output is not written with"
                                  + (inputEncoding == SampleEncoding::imaAdpcm || inputEncoding == SampleEncoding::msAdpcm ? " (ADPCM is read, not written)" : "")
                                  + ": it gets " + SampleEncodings::describe (encoding) + " samples");

    // Made before the plug-in is loaded, so that an unwritable output is refused at once.
    output = OutputAudioFile::create (job.output, input->getSampleRate(), input->getNumChannels(), encoding, job.dither, error);

    if (output == nullptr)
        return false;

    if (job.keepMetadata)
    {
        auto metadata = FileMetadata::read (job.input, result.metadataNotes);
        const auto isFloat = bits == 32 && ! job.output.hasFileExtension ("flac");
        // Dither is recorded for outputs of up to 16 bits only: a 24-bit output gets "dither=none"
        // even when the job has dither on.
        const auto settings = job.describeSettings (job.dither && ! isFloat && bits <= 16, result.loop.isLooped());
        metadata.setCodingHistoryLine (FileMetadata::describeProcessing (settings, input->getSampleRate(), input->getNumChannels(), bits));
        output->keepMetadata (std::move (metadata));
    }
    else
    {
        // Which speaker each channel is for belongs to the audio, not to what
        // --strip-metadata takes away.
        output->keepChannelLayout (ChannelLayout::read (job.input));
    }

    result.bitsPerSample = bits;
    return true;
}

void JobRender::describeFiles()
{
    // Set, not added to: this is the time since open() began, and run() adds its reading and
    // writing to it.
    result.fileSeconds = secondsSince (startTicks);
    result.sampleRate = input->getSampleRate();
    result.numChannels = input->getNumChannels();
    result.inputBitsPerSample = input->getBitsPerSample();
    result.inputFloatingPoint = input->isFloatingPoint();
    result.inputLength = input->getLengthInSamples();
    result.inputDescription = describeAudio (*input);
    result.outputFormat = output->getFormatName();

    const auto length = input->getLengthInSamples();
    // The last sample of the output, tail included, because automation may still move there. For
    // an empty input without a tail this is -1, which is raised to 0 below.
    const auto endSample = job.tail ? length + AirResponse::responseLength - 1 : length - 1;
    result.startAir = job.valuesAt (0, length, input->getSampleRate()).snappedToSteps();
    result.endAir = job.valuesAt (std::max<juce::int64> (0, endSample), length, input->getSampleRate()).snappedToSteps();
}

JobRender::~JobRender() = default;

// Fills the filter's history with what precedes the loop when it repeats. The filtered primer is
// dropped with the buffer, so it reaches neither the output nor the progress.
bool JobRender::primeLoop (juce::String& error)
{
    using LoopRegion::primerLength;
    const auto& loop = result.loop.loop;
    const auto numChannels = input->getNumChannels();
    juce::AudioBuffer<float> primer (numChannels, primerLength);

    if (loop.getLength() >= primerLength)
    {
        // The loop's own end, in one piece.
        input->setReadPosition (loop.end - primerLength);

        if (! input->readNext (primer.getArrayOfWritePointers(), primerLength, error))
            return false;
    }
    else
    {
        // A loop shorter than the response: the whole loop, laid end to end.
        const auto period = (int) loop.getLength();
        juce::AudioBuffer<float> samples (numChannels, period);
        input->setReadPosition (loop.start);

        if (! input->readNext (samples.getArrayOfWritePointers(), period, error))
            return false;

        // With a period of 1000, the first 96 samples are the loop's end (904 to 999), and four
        // whole repeats follow, so the primer stops just where the loop begins.
        for (int n = 0; n < primerLength; ++n)
            for (int channel = 0; channel < numChannels; ++channel)
                primer.setSample (channel, n, samples.getSample (channel, (int) (LoopRegion::primerSourceOf (loop, n) - loop.start)));
    }

    host->process (primer.getArrayOfWritePointers(), primerLength);
    // renderSpan() reads on from the current position, so the loop must be found at its start
    // again.
    input->setReadPosition (loop.start);
    return true;
}

// Positions count in the output, so to may lie past the input's end by the length of the tail.
bool JobRender::renderSpan (juce::int64 from, juce::int64 to, const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error)
{
    const auto length = input->getLengthInSamples();
    const auto total = length + (job.tail ? AirResponse::responseLength : 0);
    const auto sampleRate = input->getSampleRate();
    const auto moving = job.hasMovingValues();
    const auto chunkLength = getChunkLength (input->getNumChannels());
    juce::AudioBuffer<float> chunk (input->getNumChannels(), chunkLength);
    std::vector<float*> block ((size_t) chunk.getNumChannels());

    for (juce::int64 done = from; done < to;)
    {
        const auto count = (int) std::min<juce::int64> (chunkLength, to - done);
        // For 40000 samples of stereo, the chunk at 32768 takes 7232 from the file and fills up
        // with silence; chunks beyond the end take none.
        const auto fromFile = (int) juce::jlimit<juce::int64> (0, count, length - done);
        auto ticks = juce::Time::getHighResolutionTicks();

        if (fromFile > 0 && ! input->readNext (chunk.getArrayOfWritePointers(), fromFile, error))
            return false;

        // The tail: silence after the input, for the response to ring out into.
        for (int channel = 0; channel < chunk.getNumChannels(); ++channel)
            juce::FloatVectorOperations::clear (chunk.getWritePointer (channel) + fromFile, count - fromFile);

        result.fileSeconds += secondsSince (ticks);
        ticks = juce::Time::getHighResolutionTicks();

        // Moving values are refused for loops, so such a file is one span from 0, and with chunks
        // of whole blocks these steps fall on the same edges as the blocks inside process().
        if (moving)
        {
            // As a host plays automation: the values at each block's first sample, set before it.
            for (int offset = 0; offset < count; offset += PluginHost::blockSize)
            {
                const auto blockLength = std::min (PluginHost::blockSize, count - offset);

                if (! host->setAirState (job.valuesAt (done + offset, length, sampleRate), error))
                    return false;

                for (int channel = 0; channel < chunk.getNumChannels(); ++channel)
                    block[(size_t) channel] = chunk.getWritePointer (channel) + offset;

                host->process (block.data(), blockLength);
            }
        }
        else
        {
            host->process (chunk.getArrayOfWritePointers(), count);
        }

        result.pluginSeconds += secondsSince (ticks);
        ticks = juce::Time::getHighResolutionTicks();

        if (! output->write (chunk.getArrayOfReadPointers(), count, error))
            return false;

        result.fileSeconds += secondsSince (ticks);
        done += count;

        if (progress)
            progress (done, total);
    }

    return true;
}

bool JobRender::run (JobHost& jobHost, const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error)
{
    auto ticks = juce::Time::getHighResolutionTicks();
    const auto prepared = jobHost.prepareFor (input->getSampleRate(), input->getNumChannels(), result.startAir, result.measuredResponse, error);
    // Taken before the result is looked at, so a failed job names its plug-in too.
    result.pluginName = jobHost.getPluginName();

    if (! prepared)
        return false;

    // Borrowed for renderAll() only, and cleared whether or not it succeeds, as the host belongs
    // to the caller.
    host = &jobHost;
    result.pluginSeconds += secondsSince (ticks);
    const auto rendered = renderAll (progress, error);
    host = nullptr;

    if (! rendered)
    {
        // The render may have stopped with part of a file still in the filter, so the next job
        // must not build on the earlier check.
        jobHost.forgetCheck();
        return false;
    }

    ticks = juce::Time::getHighResolutionTicks();

    // Reached only after every span is written and, for moving values, the end response has been
    // checked; a failure before this leaves the output uncommitted.
    if (! output->commit (error))
        return false;

    result.fileSeconds += secondsSince (ticks);
    result.metadataNotes.addArray (output->getMetadataNotes());
    result.outputLength = input->getLengthInSamples() + (job.tail ? AirResponse::responseLength : 0);
    result.numClipped = output->getNumClippedSamples();
    result.elapsedSeconds = secondsSince (startTicks);
    return true;
}

bool JobRender::renderAll (const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error)
{
    const auto length = input->getLengthInSamples();
    const auto total = length + (job.tail ? AirResponse::responseLength : 0);

    for (const auto& span : LoopRegion::getSpans (result.loop, length))
    {
        const auto ticks = juce::Time::getHighResolutionTicks();

        // A loop after an intro starts from an empty filter, as if the intro had never been.
        if (span.startsAfresh && ! host->startAgain (error))
            return false;

        // Priming comes after startAgain(), whose silence would otherwise wash the primer out of
        // the filter again.
        if (span.primed && ! primeLoop (error))
            return false;

        result.pluginSeconds += secondsSince (ticks);

        // The tail, if any, follows the last span.
        if (! renderSpan (span.start, span.end == length ? total : span.end, progress, error))
            return false;
    }

    // Shows that the plug-in followed moving values to their end. Its silence and impulse go
    // through the filter after the last sample is written, so the output holds none of them. Fixed
    // values were dealt with by prepareFor() and need no second measurement.
    return ! job.hasMovingValues() || host->checkResponseAfterChange (result.endAir, result.measuredEndResponse, error);
}
