/*
 * Collects the metadata of an input file and puts it into a finished output file, converting where
 * the formats differ. read picks a reader by the first four bytes, and that reader fills chunks,
 * blocks or cafText and sets source, on which the later conversion depends. writeInto then goes by
 * the output's name and hands the converted result to libFLAC or to one of the chunk rewriters.
 * What cannot be carried is gathered in lists on the way and ends up as notes, so that metadata
 * trouble on reading does not stop a render.
 */
#include "FileMetadata.h"

#include "commandline/RenderOptions.h"
#include "metadata/ChunkFile.h"
#include "metadata/FlacBlocks.h"
#include "metadata/Wave64Chunks.h"

#include <algorithm>
#include <cstring>

using namespace Metadata;

namespace
{
/** The keys of a CAF info chunk that hold the text fields, in Vorbis names: Apple's
    and those that libsndfile writes.
*/
const char* vorbisNameOfCafKey (const juce::String& key)
{
    // Matched exactly, case included. Both comment keys lead to COMMENT, so a file that has both
    // gives two COMMENT pairs.
    static const std::pair<const char*, const char*> keys[] = {
        { "title", "TITLE" },
        { "artist", "ARTIST" },
        { "copyright", "COPYRIGHT" },
        { "comments", "COMMENT" },
        { "comment", "COMMENT" },
        { "recorded date", "DATE" },
        { "date", "DATE" },
        { "genre", "GENRE" },
        { "album", "ALBUM" },
    };

    for (const auto& [cafKey, vorbis] : keys)
        if (key == cafKey)
            return vorbis;

    // Tells readCafInfo to name the key in its note instead of keeping the text.
    return nullptr;
}

// Whatever is not listed comes out as CAF, Container::none too; writeInto returns before it could
// ask for that.
const char* nameOf (FileMetadata::Container container)
{
    using C = FileMetadata::Container;
    return container == C::wav ? "WAV" : container == C::aiff ? "AIFF"
                                     : container == C::flac   ? "FLAC"
                                     : container == C::w64    ? "W64"
                                                              : "CAF";
}

/** The chunks of a WAV, RF64, AIFF or Wave64 file. */
Layout scanAnyChunks (juce::InputStream& in)
{
    // Wave64 is tried first, and its container name tells whether the file was one.
    const auto start = in.getPosition();

    if (auto wave64 = scanWave64Chunks (in); wave64.container == "W64")
        return wave64;

    // The first attempt has moved the stream, and scanChunks takes its 12-byte header from
    // wherever the stream stands.
    in.setPosition (start);
    return scanChunks (in);
}
} // namespace

// A file that cannot be opened gives an empty string too, so an empty result does not prove that
// the file is readable.
juce::String FileMetadata::findChunkDamage (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto layout = scanChunks (in);
    // scanChunks walks whatever it is given, so its problem means something only if the container
    // is one of these three.
    const auto isWavOrAiff = layout.container == "RIFF" || layout.container == "RF64" || layout.container == "FORM";
    return isWavOrAiff ? layout.problem : juce::String();
}

// Sorts the chunks of the input into three groups: structural ones are passed over silently, those
// on the kept list are read and checked, and the rest are named in one note. A container of
// another kind leaves source at none and the object without chunks.
void FileMetadata::readChunks (juce::InputStream& in, juce::StringArray& notes, const Warn& warn)
{
    // Wave64 holds WAV's chunks; they are kept as a WAV input's are.
    const auto layout = scanAnyChunks (in);
    // Chooses the audio chunk's name and the identifier lists below; for Wave64 it is false, so
    // WAV's lists apply.
    const auto aiff = layout.container == "FORM";

    if (aiff)
        source = Container::aiff;
    else if (layout.container == "RIFF" || layout.container == "RF64" || layout.container == "W64")
        source = Container::wav;
    else
        return;

    auto afterAudio = false;
    juce::StringArray dropped;
    // Taken before the chunks are sorted, as a later conversion needs the length and rate, for
    // example for a loop that runs to the end.
    readFormat (in, layout, inputLength, sampleRate);

    for (const auto& place : layout.chunks)
    {
        // Set from the audio chunk on, so each kept chunk remembers its side of the audio and a
        // rewrite can put it back there.
        if (place.id == (aiff ? "SSND" : "data"))
            afterAudio = true;

        if (isStructural (place.id, aiff))
            continue;

        if (! isKept (place.id, aiff))
            dropped.addIfNotAlreadyThere (describeId (place.id));
        else if (auto chunk = readKeptChunk (in, place, aiff, warn))
            chunks.push_back ({ place.id, std::move (*chunk), afterAudio });
    }

    // Without afterAudio the walk stopped at or before the audio chunk; the audio itself is then
    // affected, which this warning about later chunks would not describe.
    if (layout.problem.isNotEmpty() && afterAudio)
        warn ("the chunks after its audio are damaged (" + layout.problem + "), those from there on are not copied");

    if (! dropped.isEmpty())
        notes.add ("note: not kept: the input's " + dropped.joinIntoString (", ") + " chunk" + (dropped.size() > 1 ? "s" : "")
                   + " (unknown here, or describing the audio before processing)");
}

// Returns an empty object if the file cannot be opened. Damage is reported through warn, which
// adds the file's name and the assurance that rendering goes on.
FileMetadata FileMetadata::read (const juce::File& file, juce::StringArray& notes)
{
    FileMetadata metadata;
    const Warn warn = [&] (const juce::String& text)
    { notes.add ("warning: the input " + file.getFullPathName() + ": " + text + "; the audio is rendered all the same"); };

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return metadata;

    // Read ahead of the format's own reader, so that the early returns below carry the layout too.
    metadata.channelLayout = ChannelLayout::read (file);
    // Zeroed, so a file of fewer than four bytes matches neither name and falls through to
    // readChunks, which finds no container in it.
    char start[4] = {};
    in.read (start, 4);

    if (std::string (start, 4) == "fLaC")
    {
        metadata.readBlocks (file, notes, warn);
        return metadata;
    }

    if (std::string (start, 4) == "caff")
    {
        in.setPosition (0);
        metadata.readCafInfo (in, notes, warn);
        return metadata;
    }

    // The four bytes just read belong to the header that the chunk scan has to see.
    in.setPosition (0);
    metadata.readChunks (in, notes, warn);
    return metadata;
}

// Steps through the chunks of a CAF file and keeps the text pairs of 'info' that have a Vorbis
// name. Other chunks and keys are gathered by name and reported once at the end, after the loop
// has stopped for whatever reason.
void FileMetadata::readCafInfo (juce::InputStream& in, juce::StringArray& notes, const Warn& warn)
{
    static const juce::StringArray structural { "desc", "data", "pakt", "free", "kuki", "chan" };
    juce::StringArray names, keys;
    source = Container::caf;
    // Past the file header: the four letters, then two bytes each of version and flags.
    in.setPosition (8);

    // The limit of 256 chunks bounds the walk through a file made of countless tiny ones.
    for (int i = 0; i < 256 && ! in.isExhausted(); ++i)
    {
        char header[12] = {};

        if (in.read (header, 12) != 12)
            break;

        const std::string id (header, 4);
        // A CAF chunk header has 4 bytes of type and 8 of big-endian size, signed because -1 is
        // allowed for audio of unknown length.
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt64 (header + 4);
        const auto body = in.getPosition();

        // At least the 4-byte count must be there. An 'info' chunk outside these bounds goes to
        // the branch below and is named as not kept.
        if (id == "info" && size >= 4 && size <= maximumChunkSize)
        {
            juce::MemoryBlock data ((size_t) size);

            if (in.read (data.getData(), (int) size) != (int) size)
            {
                warn ("its 'info' chunk cannot be read and is not copied");
                break;
            }

            // A count, then as many keys and values, each ending in a zero byte.
            const auto* text = static_cast<const char*> (data.getData());
            const auto count = readUint32 (text, true);
            size_t position = 4;

            // With a count of 1 and "title", "Song", each with its zero, the size is 15: the key
            // is at 4 to 8, the value at 10 to 13, and position ends at 15. A count that is too
            // high ends there as well.
            for (juce::uint32 entry = 0; entry < count && position < (size_t) size; ++entry)
            {
                const auto keyEnd = std::find (text + position, text + size, '\0');
                // If the key has no end, the search for the value must not start beyond the
                // buffer; both ends then meet at the end of the data and count as damage.
                const auto valueEnd = keyEnd == text + size ? keyEnd : std::find (keyEnd + 1, text + size, '\0');

                if (valueEnd == text + size)
                {
                    warn ("its 'info' chunk is damaged (an entry runs past its end); the entries from there on are not copied");
                    // Leaves the entries only: the pairs already taken stay, and the walk goes on
                    // with the next chunk.
                    break;
                }

                const auto key = juce::String::fromUTF8 (text + position, (int) (keyEnd - text - (juce::int64) position));
                const auto value = juce::String::fromUTF8 (keyEnd + 1, (int) (valueEnd - keyEnd - 1));

                if (const auto* vorbis = vorbisNameOfCafKey (key))
                    cafText.emplace_back (vorbis, value);
                else
                    keys.addIfNotAlreadyThere ("'" + key + "'");

                position = (size_t) (valueEnd - text) + 1;
            }
        }
        else if (! structural.contains (juce::String (id.data(), 4)))
        {
            // A set of names, so several chunks of one kind appear once in the note.
            names.addIfNotAlreadyThere (describeId (id));
        }

        // Moves on from body, however much of the chunk was read. A negative size gives no next
        // position, so the walk ends there.
        if (size < 0 || ! in.setPosition (body + size))
            break;
    }

    if (! names.isEmpty())
        notes.add ("note: not kept: the input's " + names.joinIntoString (", ") + " chunk" + (names.size() > 1 ? "s" : "")
                   + " (CAF's chunks are not carried across, but for the text of its 'info' chunk)");

    if (! keys.isEmpty())
        notes.add ("note: not kept: the input's CAF info " + keys.joinIntoString (", ") + " (no other format here has a field for it)");
}

// Gives the text in Vorbis names whatever the source: a CAF input's pairs as they are, a FLAC
// input's from its comment blocks, and otherwise what the chunks hold. writeInto calls it again
// for lost alone.
FileMetadata::TextPairs FileMetadata::getCafText (juce::StringArray& lost) const
{
    if (source == Container::caf)
        return cafText;

    if (source == Container::flac)
    {
        Gathered gathered { {}, {}, nullptr, inputLength, false, lost };
        takeVorbisComments (blocks, false, gathered);
        return gathered.portable.text;
    }

    // What a FLAC output would lose of a WAV or AIFF input is what CAF loses: the text goes.
    chunksFor (Container::flac, lost);
    // The chunks made for FLAC just above are thrown away; that call serves to fill lost.
    return textOfChunks();
}

// For 48000 Hz, 24 bits and two channels the line starts "A=PCM,F=48000,W=24,M=stereo,T=" and goes
// on with the version and the settings. A fractional rate loses its fraction, and the line ends in
// CR LF, as lines of a coding history do.
juce::String FileMetadata::describeProcessing (const juce::String& settings, double sampleRate, int numChannels, int bitsPerSample)
{
    // EBU's names of the modes; more than two channels are "multichannel".
    const juce::String mode = numChannels == 1 ? "mono" : numChannels == 2 ? "stereo"
                                                                           : "multichannel";
    return juce::String ("A=PCM,F=") + juce::String ((juce::int64) sampleRate) + ",W=" + juce::String (bitsPerSample)
           + ",M=" + mode + ",T=" + RenderOptions::versionText + "; " + settings + "\r\n";
}

// Judges by the target's name and the channel count alone, so it can be asked before anything is
// rendered.
juce::String FileMetadata::findChannelProblem (const juce::File& target, int numChannels)
{
    if (SampleEncodings::containerOf (target) == Container::flac && numChannels > 8)
        return "cannot write " + target.getFullPathName() + ": FLAC holds 1 to 8 channels, and the input has " + juce::String (numChannels)
               + "; choose another format, such as --format wav (or a name ending in .wav), w64 or caf, which hold up to 64";

    return {};
}

// Adds the speaker mask to the Vorbis comments in extra if FLAC's fixed layout does not express
// it. A layout that FLAC implies needs nothing, and one that a comment cannot express goes into
// lost.
void FileMetadata::addFlacMask (std::vector<Block>& extra, int numChannels, juce::StringArray& lost) const
{
    // A FLAC input's comments come across as they are, its mask comment among them.
    if (source == Container::flac || ! channelLayout.isKnown())
        return;

    const auto mask = channelLayout.toMask (numChannels);
    const auto fixed = " (a FLAC file of " + juce::String (numChannels) + " channels has FLAC's fixed layout for them without it)";

    if (mask == ChannelLayout::getFlacMask (numChannels) && ! ChannelLayout::needsFlacComment (*mask, numChannels))
        return;

    if (! mask.has_value() || ! ChannelLayout::needsFlacComment (*mask, numChannels))
    {
        lost.add ("channel layout, " + channelLayout.describe() + fixed);
        return;
    }

    auto comments = std::find_if (extra.begin(), extra.end(), [] (const Block& b)
                                  { return b.type == FLAC__METADATA_TYPE_VORBIS_COMMENT; });

    // Joins the comments that the conversion has already made, if there are some, so that the file
    // does not get a second comment block.
    if (comments == extra.end())
    {
        auto made = holdFlacObject (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT));

        if (made == nullptr)
            return;

        extra.push_back ({ FLAC__METADATA_TYPE_VORBIS_COMMENT, made });
        // push_back may have moved the vector's storage, so the iterator is taken anew; the block
        // just added is the last.
        comments = std::prev (extra.end());
    }

    FLAC__StreamMetadata_VorbisComment_Entry entry {};
    // A mask of 63 becomes "0x3F": the digits are put in upper case, the prefix is not.
    const auto value = "0x" + juce::String::toHexString ((juce::int64) *mask).toUpperCase();

    // The false hands the entry's memory to the comment block instead of copying it, so it must
    // not be freed here.
    if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, ChannelLayout::flacMaskComment, value.toRawUTF8()))
        FLAC__metadata_object_vorbiscomment_append_comment (asFlac (comments->object), entry, false);
}

// Words a lost chunk so that the user knows it from the input. A LIST chunk of type INFO from a
// WAV reads "'LIST' INFO chunk", while an adtl list made from another format's markers reads
// "marker names".
juce::String FileMetadata::describeForWave64 (const Chunk& chunk) const
{
    const auto listType = chunk.id == "LIST" && chunk.data.getSize() >= 4 ? " " + juce::String (dataOf (chunk), 4) : juce::String();

    // A WAV input's chunks by their names; what another format's metadata became, by what it holds.
    if (source != Container::wav)
    {
        if (chunk.id == "cue ")
            return "markers";

        if (chunk.id == "smpl" || chunk.id == "inst")
            return "instrument and loop";

        if (listType == " adtl")
            return "marker names";
    }

    return describeId (chunk.id) + listType + " chunk";
}

//==============================================================================
bool FileMetadata::writeInto (const juce::File& written,
                              const juce::File& scratch,
                              juce::int64 outputLength,
                              int numChannels,
                              juce::StringArray& notes,
                              juce::String& error) const
{
    // Decides the branch below from the file's name, not its content.
    const auto target = SampleEncodings::containerOf (written);

    if (isEmpty() || target == Container::none)
        return true;

    // WAV, Wave64 and CAF get the layout in their headers (see OutputAudioFile); the
    // other metadata needs an input whose chunks or blocks were read.
    const auto layoutGoesHere = target == Container::aiff || target == Container::flac;

    // Ends early where nothing would change. AIFF and FLAC go on even without chunks, blocks or
    // text, because a known channel layout alone has to be put into them.
    if ((chunks.empty() && blocks.empty() && cafText.empty() && ! layoutGoesHere) || (source == Container::none && ! layoutGoesHere))
        return true;

    juce::StringArray lost;
    auto ok = true;

    // CAF's text went in with libsndfile's writer (see getCafText); this names the rest.
    if (target == Container::caf)
    {
        // The returned text is not needed here, just the names added to lost.
        getCafText (lost);
    }
    else if (target == Container::flac)
    {
        // The order matters: addFlacMask looks in extra for the comment block that blocksFor may
        // have made.
        auto extra = blocksFor (outputLength, lost);
        addFlacMask (extra, numChannels, lost);

        // With nothing to add, the encoder's file stays as it is.
        if (! extra.empty())
        {
            std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);
            std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);
            // Opened for reading and writing without being cut short, as the chain may change the
            // metadata in place.
            auto file = openFile (written, "r+b");
            ok = chain != nullptr && iterator != nullptr && file != nullptr
                 && FLAC__metadata_chain_read_with_callbacks (chain.get(), file.get(), fileCallbacks);

            if (ok)
            {
                // The encoder's own (empty) Vorbis comments make way for the input's.
                const auto hasComments = std::any_of (extra.begin(), extra.end(), [] (const Block& b)
                                                      { return b.type == FLAC__METADATA_TYPE_VORBIS_COMMENT; });
                // The iterator starts on STREAMINFO, which has to stay first; the loop steps
                // before it looks, so that block is not touched.
                FLAC__metadata_iterator_init (iterator.get(), chain.get());

                while (hasComments && FLAC__metadata_iterator_next (iterator.get()))
                    if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                        FLAC__metadata_iterator_delete_block (iterator.get(), true);

                // Back to STREAMINFO. Each insertion leaves the iterator on the new block, so the
                // blocks follow it in the order of extra.
                FLAC__metadata_iterator_init (iterator.get(), chain.get());

                for (const auto& block : extra)
                {
                    // The input's last block says so of itself; libFLAC sets the flag only at the tail.
                    auto* copy = FLAC__metadata_object_clone (asFlac (block.object));
                    // The chain frees what is inserted into it, and the Block's shared pointer
                    // frees the original; inserting the original would free it twice.
                    ok = ok && copy != nullptr;

                    if (ok)
                        copy->is_last = false;

                    ok = ok && FLAC__metadata_iterator_insert_block_after (iterator.get(), copy);
                }

                // Metadata that outgrows the padding moves the audio: the whole file is
                // then written into scratch, which the caller moves into place.
                if (ok && FLAC__metadata_chain_check_if_tempfile_needed (chain.get(), true))
                {
                    // Here written is just read, and scratch gets the complete file, audio
                    // included.
                    auto copy = openFile (scratch, "wb");
                    ok = copy != nullptr && FLAC__metadata_chain_write_with_callbacks_and_tempfile (chain.get(), true, file.get(), fileCallbacks, copy.get(), fileCallbacks);
                    // Closed by hand, because buffered data may fail only at this point. The close
                    // stands before ok so that it happens after a failed write too, and release
                    // keeps the pointer from closing the file again.
                    ok = copy != nullptr && std::fclose (copy.release()) == 0 && ok;
                }
                else
                {
                    ok = ok && FLAC__metadata_chain_write_with_callbacks (chain.get(), true, file.get(), fileCallbacks);
                }

                // As above: a failed close counts as a failed write.
                ok = std::fclose (file.release()) == 0 && ok;
            }

            if (! ok)
                error = juce::String ("its metadata cannot be written (")
                        + (chain != nullptr ? FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status (chain.get())] : "out of memory") + ")";
        }
    }
    else if (target == Container::w64)
    {
        // Wave64 holds WAV's chunks, those that its readers know.
        std::vector<Chunk> held;

        for (auto& chunk : chunksFor (Container::wav, lost))
        {
            if (isHeldByWave64 (chunk))
                held.push_back (std::move (chunk));
            else
                lost.addIfNotAlreadyThere (describeForWave64 (chunk));
        }

        // If nothing is held, no scratch file is made and the output stays as JUCE wrote it.
        ok = held.empty() || rewriteWave64Chunks (written, scratch, held, error);
    }
    else
    {
        auto extra = chunksFor (target, lost);

        // AIFF has no layout of its own; its CHAN chunk holds CAF's, which ffmpeg and libsndfile read.
        if (target == Container::aiff && channelLayout.isKnown())
            extra.push_back (makeChunk ("CHAN", channelLayout.toCafLayout (numChannels)));

        // Called even if extra is empty: the file is then copied chunk by chunk into scratch,
        // without its filler.
        ok = rewriteChunks (written, scratch, extra, error);
    }

    // Outside the branches, so the losses are named for every format that got this far, even if
    // the writing failed.
    if (! lost.isEmpty())
        notes.add ("note: the " + juce::String (nameOf (target)) + " output cannot hold the input's " + lost.joinIntoString (", ") + ": not kept");

    return ok;
}
