#pragma once

#include "commandline/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Seamless loops: where a file says it loops (a WAV file's smpl chunk, an AIFF
    file's INST sustain loop between two MARK markers), what a render does with
    that, and the filter's history that a looped part of a file hears before it.

    A looped part is rendered as the filter's steady state while it repeats for
    ever (a circular convolution of the part with the response), so a player that
    repeats it hears no seam: before the part, the plug-in is fed the end of the
    part, wrapped as often as needed, and that output is thrown away (JobRender).
*/
namespace LoopRegion
{
/** A forward loop over the samples [start, end) of a file. */
struct Loop
{
    juce::int64 start = 0, end = 0;

    juce::int64 getLength() const { return end - start; }
};

/** What a file's own data says about looping. */
struct FileLoop
{
    enum class Kind
    {
        none, // no loop, or a sustain loop marked as not looping
        forward,
        unusable // a loop that plays backwards or back and forth, or points that are damaged
    };

    Kind kind = Kind::none;
    Loop loop; // for forward
    juce::String problem; // for unusable: what is wrong with it
};

/** Reads the first loop from a reader's metadata (as JUCE's readers fill it):
    "WAV" files give it in samples with the end inclusive, "AIFF" files through
    the identifiers of two markers whose positions lie between samples.
*/
FileLoop read (const juce::StringPairArray& metadata, const juce::String& formatName, juce::int64 length);

/** How a file is rendered. */
struct Choice
{
    enum class Kind
    {
        oneShot, // from silence, as ever
        whole, // the whole file is one period
        part // a loop inside the file: before it and after it one-shot
    };

    Kind kind = Kind::oneShot;
    Loop loop; // for whole and part
    juce::String note; // what the file's loop points made the render do, for stderr; may be empty

    bool isLooped() const { return kind != Kind::oneShot; }
};

/** Decides how to render a file of the given length, or refuses the combination
    with what to do instead. name is the file's path, for the messages.
*/
juce::Result choose (RenderOptions::LoopMode mode,
                     const FileLoop& fileLoop,
                     juce::int64 length,
                     bool movingValues,
                     bool tail,
                     const juce::String& name,
                     Choice& choice);

/** How much of the repetition is fed before a loop: at least the response's
    length less one, in whole blocks so that the loop starts on a block's edge.
*/
constexpr int primerLength = 4096;

/** Where in the file the sample fed primerLength - index samples before the
    loop's start comes from: the loop's end, wrapped round it as often as needed.
*/
juce::int64 primerSourceOf (const Loop& loop, int index);

/** A part of the file rendered in one go: after the plug-in has been emptied
    (startsAfresh) and, for a loop, fed what precedes it in the repetition.
*/
struct Span
{
    juce::int64 start = 0, end = 0;
    bool startsAfresh = false, primed = false;
};

/** The spans of a file, in order, covering [0, length). */
std::vector<Span> getSpans (const Choice& choice, juce::int64 length);
} // namespace LoopRegion
