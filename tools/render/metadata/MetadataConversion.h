#pragma once

#include "metadata/ChunkFile.h"
#include "metadata/LoopPoints.h"

/** What goes across when a file's metadata is written in another format: the text
    fields every format can name, markers, and an instrument with one loop. The
    readers of each format's chunks put it into Gathered, and the writers of the
    target's chunks take it from there; FileMetadata::chunksFor holds the table of
    which chunk goes where.
*/
namespace Metadata
{
/** The text fields that every format can name, in Vorbis comment names. */
struct TextField
{
    const char* vorbis;
    const char* info; // WAV LIST INFO
    const char* aiff; // nullptr: AIFF has no chunk for it
};

/** The text fields, in the order they are written. */
const std::vector<TextField>& getTextFields();

/** The field that one format names so (format is &TextField::vorbis, info or aiff); nullptr if there is none. */
const TextField* findTextField (const char* TextField::*format, const juce::String& name);

using LoopPoints::Marker;

/** What a conversion between formats carries over: text fields and markers. */
struct Portable
{
    std::vector<std::pair<juce::String, juce::String>> text; // Vorbis name, value
    std::vector<Marker> markers;
};

/** An instrument's pitch, range and loop, as WAV's smpl and inst chunks and AIFF's INST chunk hold it. */
struct Instrument
{
    int baseNote = 60, detune = 0, gain = 0; // MIDI note, cents, dB
    int lowNote = 0, highNote = 127, lowVelocity = 1, highVelocity = 127;
    bool hasNote = false, hasDetune = false;

    // AIFF's play modes; smpl calls these types 0 and 1.
    enum LoopMode
    {
        noLoop = LoopPoints::noLooping,
        forward = LoopPoints::forwardLooping,
        forwardBackward = LoopPoints::forwardBackwardLooping
    };

    LoopMode loopMode = noLoop;
    juce::int64 loopStart = 0, loopEnd = 0; // [start, end) in samples
    juce::uint32 loopCueId = 0;
};

/** What a conversion gathers from the input's chunks on the way to another format. */
struct Gathered
{
    Portable portable;
    std::optional<Instrument> instrument;
    const char* aiffInstrument = nullptr; // read after the markers that its loop names
    juce::int64 inputLength = 0;
    bool toFlac = false; // else to the other of WAV and AIFF
    juce::StringArray& lost;

    void addLost (const juce::String& what) { lost.addIfNotAlreadyThere (what); }
};

using Chunk = FileMetadata::Chunk;

inline const char* dataOf (const Chunk& chunk) { return static_cast<const char*> (chunk.data.getData()); }

/** Calls visit (id, entry, entrySize) for each entry of a LIST chunk. */
template <typename Visit>
void forEachListEntry (const Chunk& chunk, Visit&& visit)
{
    const auto* data = dataOf (chunk);
    const auto size = chunk.data.getSize();

    for (size_t position = 4; position + 8 <= size;)
    {
        const std::string id (data + position, 4);
        const auto entrySize = (size_t) readUint32 (data + position + 4, false);
        visit (id, data + position + 8, entrySize);
        position += 8 + entrySize + (entrySize & 1);
    }
}

/** The instrument gathered so far, made if there is none yet. */
Instrument& instrumentOf (Gathered& gathered);
} // namespace Metadata
