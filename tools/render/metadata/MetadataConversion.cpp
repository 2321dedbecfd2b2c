/*
 * Decides what survives when metadata moves between formats. If source and target agree, chunksFor
 * copies the chunks as they are; otherwise it looks each one up in a conversion table, whose
 * functions fill a Gathered, and hands that to the writer of the target's chunks. Whatever finds
 * no place is added to the caller's list of losses. FLAC targets get no chunks, but the pass still
 * reports their losses.
 */
#include "MetadataConversion.h"

#include "metadata/AiffChunks.h"
#include "metadata/FlacBlocks.h"
#include "metadata/WavChunks.h"

#include <algorithm>

namespace Metadata
{
// Built once and never changed, so the pointers that findTextField returns stay valid.
const std::vector<TextField>& getTextFields()
{
    static const std::vector<TextField> fields {
        { "TITLE", "INAM", "NAME" },
        { "ARTIST", "IART", "AUTH" },
        { "COPYRIGHT", "ICOP", "(c) " },
        { "COMMENT", "ICMT", "ANNO" },
        { "DATE", "ICRD", nullptr },
        { "GENRE", "IGNR", nullptr },
        { "ALBUM", "IPRD", nullptr },
    };

    return fields;
}

// The member pointer picks which format's name is compared. Null names are skipped first, and the
// match is case-sensitive, so callers pass names spelt as in the table.
const TextField* findTextField (const char* TextField::*format, const juce::String& name)
{
    for (const auto& field : getTextFields())
        if (field.*format != nullptr && name == field.*format)
            return &field;

    return nullptr;
}

// Lets the chunks that describe an instrument add to the same one in whatever order they come.
Instrument& instrumentOf (Gathered& gathered)
{
    if (! gathered.instrument.has_value())
        gathered.instrument.emplace();

    return *gathered.instrument;
}
} // namespace Metadata

using namespace Metadata;

namespace
{
/** What each target keeps of another format's chunks; a chunk with no row here is named as lost. */
struct Conversion
{
    // The format that the chunk comes from; the same id under another format does not match the
    // row.
    FileMetadata::Container source;
    const char* id;
    const char* listType; // for LIST chunks
    // Whether the row applies when going to the other of WAV and AIFF, and when going to FLAC.
    // Markers and instruments have false for FLAC, so findConversion skips them and they are named
    // as lost.
    bool toWavOrAiff, toFlac;
    void (*take) (const Chunk&, Gathered&);
};

const std::vector<Conversion>& getConversions()
{
    using C = FileMetadata::Container;

    static const std::vector<Conversion> conversions {
        { C::wav, "smpl", nullptr, true, false, takeSampler },
        { C::wav, "inst", nullptr, true, false, takeWavInstrument },
        { C::wav, "LIST", "INFO", true, true, takeInfoList },
        { C::wav, "cue ", nullptr, true, false, takeCuePoints },
        { C::wav, "LIST", "adtl", true, false, takeLabels },
        { C::aiff, "INST", nullptr, true, false, rememberAiffInstrument },
        { C::aiff, "MARK", nullptr, true, false, takeMarkers },
        { C::aiff, "NAME", nullptr, true, true, takeAiffText },
        { C::aiff, "AUTH", nullptr, true, true, takeAiffText },
        { C::aiff, "(c) ", nullptr, true, true, takeAiffText },
        { C::aiff, "ANNO", nullptr, true, true, takeAiffText },
    };

    return conversions;
}

// A null list type in a row matches whatever is passed. The two LIST rows need theirs, as INFO and
// adtl share the chunk id.
const Conversion* findConversion (FileMetadata::Container source, const Chunk& chunk, const juce::String& listType, bool toFlac)
{
    for (const auto& conversion : getConversions())
        if (conversion.source == source && chunk.id == conversion.id && (conversion.listType == nullptr || listType == conversion.listType)
            && (toFlac ? conversion.toFlac : conversion.toWavOrAiff))
            return &conversion;

    return nullptr;
}
} // namespace

//==============================================================================
std::vector<FileMetadata::Chunk> FileMetadata::chunksFor (Container target, juce::StringArray& lost) const
{
    if (source == target)
    {
        // A copy, so the coding history line is added to the output only and a second call does
        // not add it twice.
        auto result = chunks;

        for (auto& chunk : result)
            if (chunk.id == "bext" && codingHistoryLine.isNotEmpty())
                appendCodingHistory (chunk.data, codingHistoryLine);

        return result;
    }

    // Another format: text fields and markers go across, the rest is named as lost.
    Gathered gathered { {}, {}, nullptr, inputLength, target == Container::flac, lost };

    if (source == Container::flac)
        takeVorbisComments (blocks, target == Container::aiff, gathered);

    for (const auto& [name, value] : cafText)
    {
        if (const auto* field = findTextField (&TextField::vorbis, name); field != nullptr && (target != Container::aiff || field->aiff != nullptr))
            gathered.portable.text.emplace_back (name, value);
        else
            gathered.addLost ("CAF info '" + name.toLowerCase() + "'");
    }

    // Taken in file order. Gathered refers to the caller's list, so what the functions report as
    // lost lands there directly.
    for (const auto& chunk : chunks)
    {
        const juce::String listType = chunk.id == "LIST" ? juce::String (dataOf (chunk), 4) : juce::String();

        if (const auto* conversion = findConversion (source, chunk, listType, gathered.toFlac))
            conversion->take (chunk, gathered);
        else
            gathered.addLost (describeId (chunk.id) + (listType.isNotEmpty() ? " " + listType : juce::String()) + " chunk");
    }

    // Waits until all chunks are read, because the loop names markers and the MARK chunk may
    // follow INST.
    if (gathered.aiffInstrument != nullptr)
        takeAiffInstrument (gathered.aiffInstrument, gathered);

    // The line would have gone into a bext chunk, so it counts as lost only if the input has one.
    if (codingHistoryLine.isNotEmpty() && std::any_of (chunks.begin(), chunks.end(), [] (const Chunk& c)
                                                       { return c.id == "bext"; }))
        gathered.addLost ("coding history");

    // FLAC gets its text as Vorbis comments, in blocksFor().
    if (target == Container::flac)
        return {};

    return target == Container::wav ? makeWavChunks (gathered, sampleRate) : makeAiffChunks (gathered);
}
