/*
 * Turns a file's loop metadata into a decision on how to render it, then into the stretches to
 * render. read() goes to the WAV or AIFF reader, and both end in a half-open range that checked()
 * holds against the file's length, in a problem text, or in no loop. choose() weighs that result
 * against the user's options and fills a Choice, which getSpans() cuts into consecutive spans;
 * primerSourceOf() finds the samples that come before a loop. Nothing is kept between calls.
 */
#include "LoopRegion.h"

#include "metadata/LoopPoints.h"

namespace LoopRegion
{
namespace
{
    // Accepts plain digits only, with white space round them. A missing key, an empty text or
    // another character, such as the minus in "-1", gives no value, so callers can tell a real 0
    // from absent or damaged data.
    std::optional<juce::int64> getNumber (const juce::StringPairArray& metadata, const juce::String& key)
    {
        if (! metadata.containsKey (key))
            return {};

        const auto text = metadata[key].trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return {};

        return text.getLargeIntValue();
    }

    FileLoop unusable (const juce::String& problem)
    {
        FileLoop result;
        result.kind = FileLoop::Kind::unusable;
        result.problem = problem;
        return result;
    }

    // Takes end as the sample after the last one, so the message prints end - 1. A loop may run
    // right up to the file's end, but an empty one is refused: 500 to 500 fails, 500 to 501 is a
    // loop of one sample.
    FileLoop checked (juce::int64 start, juce::int64 end, juce::int64 length)
    {
        if (start >= end || end > length)
            return unusable ("its loop points (samples " + juce::String (start) + " to " + juce::String (end - 1)
                             + ") do not lie inside its " + juce::String (length) + " samples");

        FileLoop result;
        result.kind = FileLoop::Kind::forward;
        result.loop = { start, end };
        return result;
    }

    FileLoop readWav (const juce::StringPairArray& metadata, juce::int64 length)
    {
        const auto numLoops = getNumber (metadata, "NumSampleLoops");

        if (! numLoops.has_value() || *numLoops == 0)
            return {};

        const auto start = getNumber (metadata, "Loop0Start");
        const auto last = getNumber (metadata, "Loop0End");

        // A file without loops is ordinary, but a loop announced without readable points is
        // damage, and is reported.
        if (! start.has_value() || ! last.has_value())
            return unusable ("its smpl chunk is damaged");

        // 0 is a forward loop; 1 plays back and forth, 2 backwards, the rest are a sampler's own.
        if (getNumber (metadata, "Loop0Type").value_or (0) != 0)
            return unusable ("its loop does not play forwards");

        const LoopPoints::SampleLoop loop { 0, 0, *start, *last };
        return checked (loop.start, loop.getEnd (length), length);
    }

    FileLoop readAiff (const juce::StringPairArray& metadata, juce::int64 length)
    {
        const auto type = getNumber (metadata, "Loop0Type");

        // 0 marks a sustain loop that does not loop; 2 plays back and forth.
        if (! type.has_value() || *type == LoopPoints::noLooping)
            return {};

        if (*type != LoopPoints::forwardLooping)
            return unusable ("its sustain loop does not play forwards");

        const auto findMarker = [&metadata] (const juce::String& identifierKey) -> std::optional<juce::int64>
        {
            const auto identifier = getNumber (metadata, identifierKey);
            const auto numMarkers = getNumber (metadata, "NumCuePoints").value_or (0);

            // The identifier is tested here because two empty optionals compare equal: a missing
            // identifier would otherwise match the first marker that has no readable one.
            for (juce::int64 i = 0; identifier.has_value() && i < numMarkers; ++i)
                if (getNumber (metadata, "Cue" + juce::String (i) + "Identifier") == identifier)
                    return getNumber (metadata, "Cue" + juce::String (i) + "Offset");

            return {};
        };

        // Markers lie between samples: the loop runs from the sample after the first
        // marker up to the sample before the second.
        const auto start = findMarker ("Loop0StartIdentifier");
        const auto end = findMarker ("Loop0EndIdentifier");

        if (! start.has_value() || ! end.has_value())
            return unusable ("its sustain loop names a marker that its MARK chunk does not hold");

        // The second offset already is the exclusive end: markers at 100 and 200 loop samples 100
        // to 199.
        return checked (*start, *end, length);
    }
} // namespace

FileLoop read (const juce::StringPairArray& metadata, const juce::String& formatName, juce::int64 length)
{
    if (formatName == "WAV")
        return readWav (metadata, length);

    if (formatName == "AIFF")
        return readAiff (metadata, length);

    return {};
}

// With --loop, unusable loop points are an error; without it they cost a note and the file is
// rendered one-shot. Once a loop is to be rendered, moving values and a tail after an endless loop
// are refused either way. On failure choice stays one-shot, without a note.
juce::Result choose (RenderOptions::LoopMode mode,
                     const FileLoop& fileLoop,
                     juce::int64 length,
                     bool movingValues,
                     bool tail,
                     const juce::String& name,
                     Choice& choice)
{
    using Mode = RenderOptions::LoopMode;
    choice = {};

    if (mode == Mode::off)
        return juce::Result::ok();

    const auto explicitly = mode == Mode::on;

    if (fileLoop.kind == FileLoop::Kind::unusable)
    {
        if (explicitly)
            return juce::Result::fail ("--loop cannot loop " + name + ": " + fileLoop.problem + "; --no-loop renders it one-shot");

        choice.note = "note: the loop points of " + name + " are not used (" + fileLoop.problem + "): rendered one-shot";
        return juce::Result::ok();
    }

    if (fileLoop.kind == FileLoop::Kind::none && ! explicitly)
        return juce::Result::ok();

    // Without a loop in the file, only --loop gets this far, and the whole file becomes the
    // period.
    const auto loop = fileLoop.kind == FileLoop::Kind::forward ? fileLoop.loop : Loop { 0, length };
    const auto whole = loop.start == 0 && loop.end == length;
    const auto range = "samples " + juce::String (loop.start) + " to " + juce::String (loop.end - 1);
    const auto instead = explicitly ? juce::String() : juce::String ("; --no-loop renders it one-shot");
    const auto what = explicitly ? juce::String ("--loop") : "the loop in " + name;

    // The output of a loop is the same at every repeat: nothing in it can move.
    if (movingValues)
        return juce::Result::fail (what + " needs values that stay fixed, and ramps and --automation move them: "
                                   + "a loop sounds the same at every repeat" + instead);

    // A loop that runs to the file's end never ends, so there is nothing for a tail to follow.
    if (tail && loop.end == length)
        return juce::Result::fail ("--tail cannot follow the loop of " + name + ": the loop runs to the end of the file, so it never ends" + instead);

    choice.kind = whole ? Choice::Kind::whole : Choice::Kind::part;
    choice.loop = loop;

    if (! explicitly)
        choice.note = whole ? "note: the loop in " + name + " covers the whole file: rendered as a seamless loop" + instead
                            : "note: " + name + " loops " + range + " of " + juce::String (length)
                                  + ": rendered seamless at every repeat, the rest one-shot" + instead;

    return juce::Result::ok();
}

// Counts back from the loop's start, modulo the period. For the loop [10, 13), index 4095 gives
// sample 12, 4094 gives 11 and 4093 gives 10, then 4092 wraps to 12. The outer modulo is for whole
// periods back, which would otherwise land on the loop's end.
juce::int64 primerSourceOf (const Loop& loop, int index)
{
    const auto period = loop.getLength();
    const auto back = (juce::int64) (primerLength - index); // 1 for the sample just before the loop
    return loop.start + ((period - back % period) % period);
}

// Empty stretches are left out. A loop [1000, 5000) in 8000 samples gives [0, 1000), [1000, 5000)
// and [5000, 8000); a loop over the whole file gives one primed span.
std::vector<Span> getSpans (const Choice& choice, juce::int64 length)
{
    if (! choice.isLooped())
        return { { 0, length, false, false } };

    std::vector<Span> spans;

    if (choice.loop.start > 0)
        spans.push_back ({ 0, choice.loop.start, false, false });

    // After the intro's sound has left the filter, it hears only the loop; whatever
    // follows the loop then hears the loop before it, as it does when played.
    spans.push_back ({ choice.loop.start, choice.loop.end, choice.loop.start > 0, true });

    if (choice.loop.end < length)
        spans.push_back ({ choice.loop.end, length, false, false });

    return spans;
}
} // namespace LoopRegion
