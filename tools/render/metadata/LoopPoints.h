#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The loop points of WAV and AIFF files, read one way for the two that need them:
    the render's looping (LoopRegion, from what JUCE's readers hand over) and the
    metadata's conversions between the formats (FileMetadata, from the chunks).

    WAV's smpl chunk names each loop's first and last sample; AIFF's INST chunk
    names two markers of the MARK chunk, which lie between samples.
*/
namespace LoopPoints
{
/** Text in a chunk: up to its first zero byte, UTF-8 if it is valid as such, else Latin-1. */
juce::String textOf (const char* data, size_t size);

/** One loop of a smpl chunk. */
struct SampleLoop
{
    juce::uint32 cueId = 0;
    juce::uint32 type = 0; // 0 forward, 1 back and forth, 2 backwards, others a sampler's own
    juce::int64 start = 0, last = 0;

    /** One past the loop. The chunk names the loop's last sample; some programs
        write the sample after it instead, which at the file's end can only mean the end.
    */
    juce::int64 getEnd (juce::int64 length) const { return last == length ? length : last + 1; }
};

/** The loops of a smpl chunk whose size holds the loops it declares. */
std::vector<SampleLoop> readSampleLoops (const char* data, size_t size);

/** A marker of an AIFF MARK chunk (or a WAV cue point on its way to one). */
struct Marker
{
    juce::uint32 id = 0, position = 0;
    juce::String label;
};

/** The markers of a MARK chunk whose entries were found whole. */
std::vector<Marker> readMarkers (const char* data, size_t size);

/** The marker with this id, or nullptr. */
const Marker* findMarker (const std::vector<Marker>& markers, int id);

/** AIFF's play modes of a loop. */
enum PlayMode
{
    noLooping = 0,
    forwardLooping = 1,
    forwardBackwardLooping = 2
};

/** The sustain loop of an INST chunk: its play mode and the ids of its markers. */
struct SustainLoop
{
    int mode = noLooping;
    int beginMarker = 0, endMarker = 0;
};

/** The sustain loop of an INST chunk of at least 20 bytes. */
SustainLoop readSustainLoop (const char* data);
} // namespace LoopPoints
