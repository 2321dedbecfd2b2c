/*
 * Carries metadata into and out of FLAC through libFLAC. readBlocks clones the blocks worth
 * keeping from an input and stores the stream's length; blocksFor later makes the blocks of a FLAC
 * output, either as fresh clones or, from another format, as one block of Vorbis comments built
 * from text fields. takeVorbisComments goes the other way and sorts a FLAC input's comments into
 * portable text and losses. libFLAC objects travel in shared holders that delete them, so copying
 * a block copies no metadata.
 */
#include "FlacBlocks.h"

#include <algorithm>

namespace Metadata
{
// The functions are matched by position to libFLAC's fields: read, write, seek, tell, eof, close.
// The handle passed along with them must be a FILE*, since each one casts it back to that.
const FLAC__IOCallbacks fileCallbacks {
    [] (void* data, size_t size, size_t count, FLAC__IOHandle handle)
    { return std::fread (data, size, count, static_cast<FILE*> (handle)); },
    [] (const void* data, size_t size, size_t count, FLAC__IOHandle handle)
    { return std::fwrite (data, size, count, static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle, FLAC__int64 offset, int whence)
    { return fseeko (static_cast<FILE*> (handle), (off_t) offset, whence); },
    [] (FLAC__IOHandle handle)
    { return (FLAC__int64) ftello (static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle)
    { return std::feof (static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle)
    { return std::fclose (static_cast<FILE*> (handle)); },
};

FileHandle openFile (const juce::File& file, const char* mode)
{
    // If fopen fails the handle is empty and fclose is not called, so callers test the handle
    // before use.
    return { std::fopen (file.getFullPathName().toRawUTF8(), mode), &std::fclose };
}

// Takes over the object: the last holder to go deletes it, so nobody else may. Copies of a Block
// share one object, and a change made through one shows in all of them.
FlacObject holdFlacObject (FLAC__StreamMetadata* object)
{
    return FlacObject (object, [] (void* p)
                       { FLAC__metadata_object_delete (static_cast<FLAC__StreamMetadata*> (p)); });
}

// The pointer is borrowed and lives no longer than its holder. It is writable even from a const
// holder, so clone the object before changing it.
FLAC__StreamMetadata* asFlac (const FlacObject& object)
{
    return static_cast<FLAC__StreamMetadata*> (object.get());
}

const char* describeFlacType (int type)
{
    switch (type)
    {
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            return "Vorbis comments";
        case FLAC__METADATA_TYPE_CUESHEET:
            return "cue sheet";
        case FLAC__METADATA_TYPE_APPLICATION:
            return "application block";
        case FLAC__METADATA_TYPE_PICTURE:
            return "picture";
        default:
            return "metadata block";
    }
}

void takeVorbisComments (const std::vector<FileMetadata::Block>& blocks, bool toAiff, Gathered& gathered)
{
    for (const auto& block : blocks)
    {
        if (block.type != FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            gathered.addLost (describeFlacType (block.type));
            continue;
        }

        const auto& comments = asFlac (block.object)->data.vorbis_comment;

        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            // Entries are read by their stored length. "Title=A=B" gives the name TITLE and the
            // value "A=B", as only the first "=" divides; upper case is needed because the table's
            // names are matched exactly.
            const auto entry = juce::String::fromUTF8 ((const char*) comments.comments[i].entry, (int) comments.comments[i].length);
            const auto name = entry.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
            const auto* field = findTextField (&TextField::vorbis, name);

            // The mask goes across as the channel layout (see ChannelLayout).
            if (name == ChannelLayout::flacMaskComment)
                continue;

            // AIFF has no chunk for some fields, so DATE, for instance, goes to WAV but is named
            // as lost on the way to AIFF.
            if (field != nullptr && (! toAiff || field->aiff != nullptr))
                gathered.portable.text.emplace_back (field->vorbis, entry.fromFirstOccurrenceOf ("=", false, false));
            else
                gathered.addLost ("Vorbis comment " + name);
        }
    }
}
} // namespace Metadata

using namespace Metadata;

//==============================================================================
void FileMetadata::readBlocks (const juce::File& file, juce::StringArray& notes, const Warn& warn)
{
    // Set before anything can fail, so that a file whose blocks cannot be read still counts as
    // FLAC, with no blocks to copy.
    source = Container::flac;
    std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);

    if (chain == nullptr || ! FLAC__metadata_chain_read (chain.get(), file.getFullPathName().toRawUTF8()))
    {
        // Without a chain there is nothing to ask for a status, so the allocation error stands in
        // for it.
        const auto status = chain == nullptr ? FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR : FLAC__metadata_chain_status (chain.get());
        warn ("its metadata blocks cannot be read (" + juce::String (FLAC__Metadata_ChainStatusString[status]) + ") and none is copied");
        return;
    }

    std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);

    if (iterator == nullptr)
        return;

    FLAC__metadata_iterator_init (iterator.get(), chain.get());

    // The iterator starts on the first block, so the body runs before the first step; a plain
    // while loop would skip STREAMINFO and with it the input's length.
    do
    {
        const auto* block = FLAC__metadata_iterator_get_block (iterator.get());
        const auto type = (int) block->type;

        // The chain owns its blocks and is deleted when this method returns, so the kept ones are
        // cloned. Seek tables and padding are left out without a note.
        if (type == FLAC__METADATA_TYPE_STREAMINFO)
            inputLength = (juce::int64) block->data.stream_info.total_samples;
        else if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT || type == FLAC__METADATA_TYPE_CUESHEET
                 || type == FLAC__METADATA_TYPE_APPLICATION || type == FLAC__METADATA_TYPE_PICTURE)
            blocks.push_back ({ type, holdFlacObject (FLAC__metadata_object_clone (block)) });
        else if (type != FLAC__METADATA_TYPE_SEEKTABLE && type != FLAC__METADATA_TYPE_PADDING)
            notes.add ("note: not kept: the input's FLAC metadata block of type " + juce::String (type) + ", unknown here");
    } while (FLAC__metadata_iterator_next (iterator.get()));

    blocks.erase (std::remove_if (blocks.begin(), blocks.end(), [] (const Block& b)
                                  { return b.object == nullptr; }),
                  blocks.end());
}

std::vector<FileMetadata::Block> FileMetadata::blocksFor (juce::int64 outputLength, juce::StringArray& lost) const
{
    if (source == Container::flac)
    {
        std::vector<Block> result;

        for (const auto& block : blocks)
        {
            // A clone, because the lead-out may be changed below; the stored block keeps the
            // input's value for any later call.
            auto copy = holdFlacObject (FLAC__metadata_object_clone (asFlac (block.object)));

            if (copy == nullptr)
                continue;

            // With a tail the stream is longer: the lead-out moves to its new end.
            if (block.type == FLAC__METADATA_TYPE_CUESHEET)
            {
                auto& sheet = asFlac (copy)->data.cue_sheet;

                // The lead-out is the last track of a cue sheet. With an input of 441000 samples
                // and an output of 485100, a lead-out at 441000 moves to 485100, while one at
                // 440000 stays where it is.
                if (sheet.num_tracks > 0 && (juce::int64) sheet.tracks[sheet.num_tracks - 1].offset == inputLength)
                    sheet.tracks[sheet.num_tracks - 1].offset = (FLAC__uint64) outputLength;
            }

            result.push_back ({ block.type, copy });
        }

        return result;
    }

    // From WAV or AIFF: the text fields, as Vorbis comments.
    juce::StringArray lostHere;
    // Called only for the losses it reports: for a FLAC target it returns no chunks. Without it
    // the input's other chunks would vanish unmentioned.
    const auto portableChunks = chunksFor (Container::flac, lostHere);
    lost.addArray (lostHere);
    juce::ignoreUnused (portableChunks);

    const auto text = source == Container::caf ? cafText : textOfChunks();

    if (text.empty())
        return {};

    auto comments = holdFlacObject (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT));

    if (comments == nullptr)
        return {};

    for (const auto& [name, value] : text)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry {};

        // Fails for a name or value that Vorbis comments do not allow, and that pair is then left
        // out. The false below hands the entry's memory to the block rather than copying it, so
        // the entry is not freed here.
        if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name.toRawUTF8(), value.toRawUTF8()))
            FLAC__metadata_object_vorbiscomment_append_comment (asFlac (comments), entry, false);
    }

    return { { FLAC__METADATA_TYPE_VORBIS_COMMENT, comments } };
}

// Collects the fields in the order of the chunks. A field that occurs twice gives two pairs, which
// Vorbis comments permit.
FileMetadata::TextPairs FileMetadata::textOfChunks() const
{
    TextPairs text;

    for (const auto& chunk : chunks)
    {
        const auto* data = static_cast<const char*> (chunk.data.getData());
        const auto size = chunk.data.getSize();

        if (source == Container::wav && chunk.id == "LIST" && size >= 4 && juce::String (data, 4) == "INFO")
        {
            for (size_t position = 4; position + 8 <= size;)
            {
                const std::string id (data + position, 4);
                const auto entrySize = (size_t) readUint32 (data + position + 4, false);

                for (const auto& field : getTextFields())
                    if (id == field.info)
                        text.emplace_back (field.vorbis, textFrom (data + position + 8, entrySize));

                // Entries start on even offsets, but the size leaves out the pad byte: an entry of
                // 5 bytes takes 8 + 5 + 1 = 14.
                position += 8 + entrySize + (entrySize & 1);
            }
        }
        else if (source == Container::aiff)
        {
            // Here a whole chunk is one field. The null test comes first because a std::string
            // must not be compared with a null pointer.
            for (const auto& field : getTextFields())
                if (field.aiff != nullptr && chunk.id == field.aiff)
                    text.emplace_back (field.vorbis, textFrom (data, size));
        }
    }

    return text;
}
