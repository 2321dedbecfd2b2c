/*
 * Translates markers, instrument settings and text between AIFF chunks and the Gathered form. When
 * reading, findAiffDamage checks the lengths that the other functions rely on, and the take
 * functions fill Gathered. The instrument has to wait until the markers are in, because its loop
 * refers to them by number; rememberAiffInstrument keeps its data until then. When writing,
 * makeAiffChunks goes the other way and numbers the markers afresh.
 */
#include "AiffChunks.h"

#include <algorithm>

namespace Metadata
{
namespace
{
    /** AIFF numbers its markers from 1 in 16 bits; the names are Pascal strings. */
    void addMarkers (const std::vector<Marker>& markers, std::vector<Chunk>& result)
    {
        // No markers means no MARK chunk, rather than one with a count of 0.
        if (markers.empty())
            return;

        juce::MemoryOutputStream mark;
        mark.writeShortBigEndian ((short) markers.size());
        short id = 0;

        for (const auto& marker : markers)
        {
            const auto name = marker.label.substring (0, 255);
            // The length is stored in a single byte and counts bytes, not characters: 200 two-byte
            // characters take 400 bytes and are cut to 255.
            const auto length = (int) std::min<size_t> (255, name.getNumBytesAsUTF8());
            // The number is the marker's place in the list, counted from 1; its own id is not
            // used. makeAiffChunks relies on this for the loop.
            mark.writeShortBigEndian (++id);
            mark.writeIntBigEndian ((int) marker.position);
            mark.writeByte ((char) length);
            mark.write (name.toRawUTF8(), (size_t) length);

            // The length byte and the name together must be even: a name of 8 bytes makes 9 and
            // gets a pad byte, one of 5 makes 6 and gets none.
            if ((length & 1) == 0)
                mark.writeByte (0);
        }

        result.push_back (makeChunk ("MARK", mark.getMemoryBlock()));
    }

    void addAiffInstrument (const Instrument& instrument, juce::int16 loopBegin, juce::int16 loopEnd, std::vector<Chunk>& result)
    {
        // The fields add up to 20 bytes, the size findAiffDamage asks for.
        juce::MemoryOutputStream inst;
        inst.writeByte ((char) instrument.baseNote);
        inst.writeByte ((char) instrument.detune);
        inst.writeByte ((char) instrument.lowNote);
        inst.writeByte ((char) instrument.highNote);
        inst.writeByte ((char) instrument.lowVelocity);
        inst.writeByte ((char) instrument.highVelocity);
        inst.writeShortBigEndian ((short) instrument.gain);
        // The enum's value is written as it is, so it must equal AIFF's play mode number;
        // takeAiffInstrument compares in the same way.
        inst.writeShortBigEndian ((short) instrument.loopMode); // sustain loop
        inst.writeShortBigEndian (loopBegin);
        inst.writeShortBigEndian (loopEnd);
        inst.writeShortBigEndian (0); // release loop: off
        inst.writeShortBigEndian (0);
        inst.writeShortBigEndian (0);
        result.push_back (makeChunk ("INST", inst.getMemoryBlock()));
    }
} // namespace

// Returns what is wrong, or an empty string if nothing was found; chunks with other ids are not
// examined.
juce::String findAiffDamage (const std::string& id, const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    const auto size = (juce::uint64) block.getSize();

    // The marker and comment lists, whose entries have lengths of their own.
    if (id == "INST" && size < 20)
        return "it is shorter than its fields";

    if (id == "MARK" || id == "COMT")
    {
        if (size < 2)
            return "it has no count";

        // Entries start after the 2-byte count. With 64 bits, the sum of their lengths cannot
        // overflow.
        juce::uint64 position = 2;

        for (int i = 0; i < (int) readUint16 (data, true); ++i)
        {
            if (id == "MARK")
            {
                // A marker needs 7 bytes before its name: 2 for the id, 4 for the position and 1
                // for the length.
                if (position + 7 > size)
                    return "a marker is cut off";

                const auto length = (juce::uint64) (unsigned char) data[position + 6];
                // Rounds the length byte plus the name up to an even size: a length of 8 gives 10,
                // and 5 gives 6.
                position += 6 + ((1 + length + 1) & ~(juce::uint64) 1);
            }
            else
            {
                // A comment has 8 bytes before its text, the last 2 of them the text's length.
                if (position + 8 > size)
                    return "a comment is cut off";

                const auto length = (juce::uint64) readUint16 (data + position + 6, true);
                position += 8 + length + (length & 1);
            }

            if (position > size + 1) // the last entry's pad byte may be missing
                return "an entry runs past the end of the chunk";
        }
    }

    return {};
}

void takeMarkers (const Chunk& chunk, Gathered& gathered)
{
    // Markers are appended, so those already gathered stay.
    for (auto& marker : LoopPoints::readMarkers (dataOf (chunk), chunk.data.getSize()))
        gathered.portable.markers.push_back (std::move (marker));
}

void rememberAiffInstrument (const Chunk& chunk, Gathered& gathered)
{
    gathered.aiffInstrument = dataOf (chunk);
}

void takeAiffText (const Chunk& chunk, Gathered& gathered)
{
    // Text is filed under its Vorbis name, which makeAiffChunks later uses to find the AIFF id
    // again; an id that is not in the table is passed over.
    if (const auto* field = findTextField (&TextField::aiff, chunk.id))
        gathered.portable.text.emplace_back (field->vorbis, textFrom (dataOf (chunk), chunk.data.getSize()));
}

void takeAiffInstrument (const char* data, Gathered& gathered)
{
    // The data must hold a full 20-byte chunk, and the markers must have been gathered already, or
    // the loop is reported as lost.
    auto& inst = gathered.instrument.emplace();
    // Bytes are read as signed and then limited: 0xFF is -1 and becomes note 0.
    inst.baseNote = juce::jlimit (0, 127, (int) (signed char) data[0]);
    inst.detune = juce::jlimit (-50, 50, (int) (signed char) data[1]);
    inst.lowNote = juce::jlimit (0, 127, (int) (signed char) data[2]);
    inst.highNote = juce::jlimit (0, 127, (int) (signed char) data[3]);
    inst.lowVelocity = juce::jlimit (0, 127, (int) (signed char) data[4]);
    inst.highVelocity = juce::jlimit (0, 127, (int) (signed char) data[5]);
    // The cast to 16 bits restores the sign: 0xFFFA is a gain of -6, not 65530.
    inst.gain = (int) (juce::int16) readUint16 (data + 6, true);

    const auto loop = LoopPoints::readSustainLoop (data);
    const auto mode = loop.mode;
    // These point into the marker list, so it must not grow while they are in use.
    const auto* begin = LoopPoints::findMarker (gathered.portable.markers, loop.beginMarker);
    const auto* end = LoopPoints::findMarker (gathered.portable.markers, loop.endMarker);

    if (mode == Instrument::forward || mode == Instrument::forwardBackward)
    {
        // Markers lie between samples; smpl names the loop's first and last sample.
        if (begin != nullptr && end != nullptr && begin->position < end->position)
        {
            // loopEnd keeps the marker's position, one past the last sample: markers at 1000 and
            // 2000 loop samples 1000 to 1999.
            inst.loopMode = (Instrument::LoopMode) mode;
            inst.loopStart = begin->position;
            inst.loopEnd = end->position;
            inst.loopCueId = begin->id;
        }
        else
        {
            gathered.addLost ("INST sustain loop (its markers are missing or out of order)");
        }
    }
    else if (mode != Instrument::noLoop)
    {
        gathered.addLost ("INST sustain loop (play mode " + juce::String (mode) + ")");
    }

    if (readUint16 (data + 14, true) != 0)
        gathered.addLost ("INST release loop (WAV has no release loop)");
}

std::vector<Chunk> makeAiffChunks (const Gathered& gathered)
{
    std::vector<Chunk> result;

    // Each name must be one the table knows, since the field found is used without a check.
    for (const auto& [name, value] : gathered.portable.text)
        result.push_back (makeChunk (findTextField (&TextField::vorbis, name)->aiff, juce::MemoryBlock (value.toRawUTF8(), value.getNumBytesAsUTF8())));

    // The loop lies between two markers of its own, after those from cue points; markers
    // lie between samples, so the end one stands after the loop's last sample.
    auto markers = gathered.portable.markers;
    // Both stay 0 when there is no loop.
    juce::int16 loopBegin = 0, loopEnd = 0;
    const auto& instrument = gathered.instrument;

    if (instrument.has_value() && instrument->loopMode != Instrument::noLoop)
    {
        markers.push_back ({ 0, (juce::uint32) instrument->loopStart, "loop start" });
        // The size just after adding is the number addMarkers will give this marker: after three
        // cue markers the loop starts at 4 and ends at 5.
        loopBegin = (juce::int16) markers.size();
        markers.push_back ({ 0, (juce::uint32) instrument->loopEnd, "loop end" });
        loopEnd = (juce::int16) markers.size();
    }

    // Must follow the additions above, or the instrument would name markers the chunk does not
    // hold.
    addMarkers (markers, result);

    if (instrument.has_value())
        addAiffInstrument (*instrument, loopBegin, loopEnd, result);

    return result;
}

} // namespace Metadata
