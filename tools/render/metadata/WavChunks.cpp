/*
 * Translates between WAV chunks and the portable form that other formats share. The take functions
 * read smpl, inst, cue and LIST chunks into a Gathered, and makeWavChunks writes such chunks from
 * one. The readers use fixed offsets and declared counts without testing them, so they need chunks
 * that meet the conditions findWavDamage checks. appendCodingHistory stands apart and extends a
 * bext chunk that stays in WAV.
 */
#include "WavChunks.h"

#include <algorithm>
#include <cmath>

namespace Metadata
{
namespace
{
    void addInfoList (const Portable& portable, std::vector<Chunk>& result)
    {
        if (portable.text.empty())
            return;

        juce::MemoryOutputStream list;
        list.write ("INFO", 4);

        // The looked-up field is used without a null test, so each name in the portable text must
        // be one from the table of text fields.
        for (const auto& [name, value] : portable.text)
            appendChunk (list, findTextField (&TextField::vorbis, name)->info, utf8WithZero (value), false);

        result.push_back (makeChunk ("LIST", list.getMemoryBlock()));
    }

    void addCuePoints (const Portable& portable, std::vector<Chunk>& result)
    {
        if (portable.markers.empty())
            return;

        // A cue point has no room for a name, so labels go into a separate LIST chunk and are tied
        // to their points by id.
        juce::MemoryOutputStream cue, labels;
        cue.writeInt ((int) portable.markers.size());
        labels.write ("adtl", 4);

        for (const auto& marker : portable.markers)
        {
            cue.writeInt ((int) marker.id);
            // The position is written twice, here and as the sample offset that ends the 24-byte
            // entry; takeCuePoints reads the latter.
            cue.writeInt ((int) marker.position);
            cue.write ("data", 4);
            cue.writeInt (0);
            cue.writeInt (0);
            cue.writeInt ((int) marker.position);

            juce::MemoryOutputStream label;
            label.writeInt ((int) marker.id);
            label << utf8WithZero (marker.label);
            appendChunk (labels, "labl", label.getMemoryBlock(), false);
        }

        result.push_back (makeChunk ("cue ", cue.getMemoryBlock()));
        result.push_back (makeChunk ("LIST", labels.getMemoryBlock()));
    }

    void addWavInstrument (const Instrument& instrument, double sampleRate, std::vector<Chunk>& result)
    {
        // smpl gives the pitch as a note raised by a fraction of a semitone.
        const auto note = instrument.detune < 0 ? instrument.baseNote - 1 : instrument.baseNote;
        // The fraction counts in 1/2^32 of a semitone and cannot be negative, so a flat note is
        // written as the one below, raised. Note 60 with a detune of -25 becomes note 59 and 75
        // cents, 0.75 * 2^32 = 3221225472.
        const auto fraction = (juce::uint32) std::lround ((instrument.detune < 0 ? 100 + instrument.detune : instrument.detune) * 4294967296.0 / 100.0);
        const auto hasLoop = instrument.loopMode != Instrument::noLoop;

        juce::MemoryOutputStream sampler;
        sampler.writeInt (0); // manufacturer
        sampler.writeInt (0); // product
        // A rate of 48000 gives 20833 ns; an unknown rate gives 0 rather than a division by zero.
        sampler.writeInt (sampleRate > 0 ? (int) std::lround (1.0e9 / sampleRate) : 0); // sample period in ns
        sampler.writeInt (std::max (0, note));
        sampler.writeInt ((int) fraction);
        sampler.writeInt (0); // SMPTE format
        sampler.writeInt (0); // SMPTE offset
        sampler.writeInt (hasLoop ? 1 : 0);
        sampler.writeInt (0); // sampler data

        if (hasLoop)
        {
            sampler.writeInt ((int) instrument.loopCueId);
            sampler.writeInt (instrument.loopMode == Instrument::forward ? 0 : 1);
            sampler.writeInt ((int) instrument.loopStart);
            // loopEnd lies one past the loop, while smpl names the last sample: an end of 48000 is
            // written as 47999.
            sampler.writeInt ((int) instrument.loopEnd - 1);
            sampler.writeInt (0); // fraction
            sampler.writeInt (0); // play count: for ever
        }

        result.push_back (makeChunk ("smpl", sampler.getMemoryBlock()));

        // Seven fields of one byte each, in the order takeWavInstrument reads them. The gain is
        // limited first, since the cast would wrap a value outside a signed byte.
        const char inst[] { (char) instrument.baseNote, (char) instrument.detune, (char) juce::jlimit (-128, 127, instrument.gain), (char) instrument.lowNote, (char) instrument.highNote, (char) instrument.lowVelocity, (char) instrument.highVelocity };
        result.push_back (makeChunk ("inst", juce::MemoryBlock (inst, sizeof (inst))));
    }
} // namespace

/** Checks the inner structure of a kept chunk; empty if it is sound, else what is wrong. */
juce::String findWavDamage (const std::string& id, const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    // 64 bits wide, so that a huge declared count or size cannot wrap around in the sums below and
    // appear to fit.
    const auto size = (juce::uint64) block.getSize();

    if (id == "bext" && size < bextFixedSize)
        return "it is shorter than its fixed fields";

    if (id == "cue ")
    {
        // With one point the chunk needs 4 + 24 = 28 bytes; declaring two in those 28 would need
        // 52 and is reported.
        if (size < 4 || 4 + 24 * (juce::uint64) readUint32 (data, false) > size)
            return "it declares more cue points than it holds";
    }
    else if (id == "smpl")
    {
        if (size < 36 || 36 + 24 * (juce::uint64) readUint32 (data + 28, false) > size)
            return "it declares more loops than it holds";
    }
    else if ((id == "inst" && size < 7) || (id == "acid" && size < 24))
    {
        return "it is shorter than its fields";
    }
    else if (id == "LIST")
    {
        if (size < 4)
            return "it has no list type";

        for (juce::uint64 position = 4; position < size;)
        {
            if (position + 8 > size)
                return "an entry's header is cut off";

            const auto entrySize = (juce::uint64) readUint32 (data + position + 4, false);

            // The pad byte is not counted, so a list whose last odd-sized entry lacks its padding
            // still passes.
            if (position + 8 + entrySize > size)
                return "an entry runs past the end of the list";

            position += 8 + entrySize + (entrySize & 1);
        }
    }

    return {};
}

void appendCodingHistory (juce::MemoryBlock& data, const juce::String& line)
{
    auto size = data.getSize();

    // Coding history is the text after the fixed fields. Its trailing zeros are removed, or the
    // new line would land behind a terminator; the fixed fields may end in zeros too and must keep
    // them.
    while (size > bextFixedSize && static_cast<const char*> (data.getData())[size - 1] == '\0')
        --size;

    juce::MemoryBlock history (data.getData(), size);

    // Starts a new line only after existing text that lacks one. An empty history gets the line
    // directly after the fixed fields.
    if (size > bextFixedSize && static_cast<const char*> (data.getData())[size - 1] != '\n')
        history.append ("\r\n", 2);

    history.append (line.toRawUTF8(), line.getNumBytesAsUTF8());
    data = history;
}

void takeSampler (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);
    auto& instrument = instrumentOf (gathered);
    // Overrides a note from the inst chunk, and hasNote keeps a later inst from replacing it, so
    // the note of smpl wins in either order.
    instrument.baseNote = (int) std::min<juce::uint32> (127, readUint32 (data + 12, false));
    instrument.hasNote = true;

    // The pitch fraction raises the note by part of a semitone; AIFF's detune holds up to half of one.
    const auto cents = (int) std::lround ((double) readUint32 (data + 16, false) * 100.0 / 4294967296.0);

    // A detune from the inst chunk has precedence. A fraction of 0x40000000 is a quarter of a
    // semitone, 25 cents.
    if (! instrument.hasDetune && cents <= 50)
        instrument.detune = cents;

    // AIFF has one sustain loop: the first that plays forwards or back and forth.
    const auto loops = LoopPoints::readSampleLoops (data, chunk.data.getSize());

    // A loop that is refused does not use up the single place, so a later one can still take it.
    for (size_t i = 0; i < loops.size(); ++i)
    {
        const auto& loop = loops[i];
        const auto name = "smpl loop " + juce::String ((int) i + 1);

        if (instrument.loopMode != Instrument::noLoop)
            gathered.addLost (name + " (AIFF holds one loop)");
        else if (loop.type > 1)
            gathered.addLost (name + " (it does not play forwards or back and forth)");
        else if (loop.start > loop.last)
            gathered.addLost (name + " (its end lies before its start)");
        else
        {
            instrument.loopMode = loop.type == 0 ? Instrument::forward : Instrument::forwardBackward;
            instrument.loopStart = loop.start;
            // Turns the last sample into an exclusive end. In a file of 48000 samples, a last
            // sample of 47999 or of 48000 both give 48000.
            instrument.loopEnd = loop.getEnd (gathered.inputLength);
        }
    }
}

void takeWavInstrument (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);
    auto& instrument = instrumentOf (gathered);

    if (! instrument.hasNote)
        instrument.baseNote = std::min (127, (int) (unsigned char) data[0]);

    // Replaces what smpl gave, and hasDetune stops a later smpl from changing it back. The byte is
    // signed, so 0xF6 means -10.
    instrument.detune = juce::jlimit (-50, 50, (int) (signed char) data[1]);
    instrument.hasDetune = true;
    instrument.gain = (int) (signed char) data[2];
    instrument.lowNote = (unsigned char) data[3];
    instrument.highNote = (unsigned char) data[4];
    instrument.lowVelocity = (unsigned char) data[5];
    instrument.highVelocity = (unsigned char) data[6];
}

void takeInfoList (const Chunk& chunk, Gathered& gathered)
{
    forEachListEntry (chunk, [&] (const std::string& id, const char* entry, size_t entrySize)
                      {
        const auto* field = findTextField (&TextField::info, id);

        // FLAC can take every field of the table, AIFF only those with a chunk of their own: IGNR
        // reaches FLAC but is lost to AIFF.
        if (field != nullptr && (gathered.toFlac || field->aiff != nullptr))
            gathered.portable.text.emplace_back (field->vorbis, textFrom (entry, entrySize));
        else
            gathered.addLost ("LIST INFO " + describeId (id)); });
}

void takeCuePoints (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);

    // Entries follow the 4-byte count at 24 bytes each; the id comes first and the sample offset
    // at byte 20. Labels stay empty until takeLabels fills them.
    for (juce::uint32 i = 0; i < readUint32 (data, false); ++i)
        gathered.portable.markers.push_back ({ readUint32 (data + 4 + 24 * i, false), readUint32 (data + 4 + 24 * i + 20, false), {} });
}

void takeLabels (const Chunk& chunk, Gathered& gathered)
{
    forEachListEntry (chunk, [&] (const std::string& id, const char* entry, size_t entrySize)
                      {
        if (id != "labl" || entrySize < 4)
        {
            gathered.addLost ("LIST adtl " + describeId (id));
            return;
        }

        const auto markerId = readUint32 (entry, false);

        // Labels reach only the markers gathered so far, so the cue points have to be taken before
        // this list. The text starts after the 4-byte id.
        for (auto& marker : gathered.portable.markers)
            if (marker.id == markerId)
                marker.label = textFrom (entry + 4, entrySize - 4); });
}

std::vector<Chunk> makeWavChunks (const Gathered& gathered, double sampleRate)
{
    std::vector<Chunk> result;
    addInfoList (gathered.portable, result);
    addCuePoints (gathered.portable, result);

    // An input without instrument data gets neither smpl nor inst, rather than chunks full of
    // default values.
    if (gathered.instrument.has_value())
        addWavInstrument (*gathered.instrument, sampleRate, result);

    return result;
}

} // namespace Metadata
