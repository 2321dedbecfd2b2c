#pragma once

#include "commandline/SampleEncoding.h"
#include "metadata/ChannelLayout.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** What an audio file carries beside its audio, kept byte for byte so that a render
    loses none of it: JUCE's readers and writers pass metadata as string pairs, which
    drop or reformat fields (a Broadcast WAV's coding history, iXML, the bytes of
    labels). The audio is written by JUCE first; then the finished file is rewritten
    with these chunks (WAV, AIFF, W64) or blocks (FLAC) put back in.

    WAV keeps bext, iXML, axml, cue, LIST, smpl, inst, acid, cart, umid, _PMX and DISP;
    AIFF keeps MARK, INST, NAME, AUTH, (c), ANNO and COMT; FLAC keeps Vorbis comments,
    cue sheets, application blocks and pictures. A W64 input's chunks are read as a
    WAV input's are; a W64 output gets LIST INFO, the one of them that W64 readers
    know (see isHeldByWave64). Other chunks may describe the old
    audio (peak levels, checksums, seek tables) and are left out, with a note.
    A CAF output gets the text fields in its info chunk, and a CAF input's go across
    as another format's do (see getCafText).
    The channel layout goes into AIFF (as a CHAN chunk) and FLAC (as a comment where
    it is not FLAC's own) here; WAV, W64 and CAF hold it in their headers, which
    OutputAudioFile writes.
*/
class FileMetadata
{
public:
    FileMetadata() = default;

    /** Reads the metadata of a WAV, AIFF, W64 or FLAC file. Whatever is damaged is left
        out with a warning in notes; it never stops the audio from being rendered.
        Of a CAF file, the text of its info chunk is kept (see getCafText); its other
        chunks are named in notes, not kept.
    */
    static FileMetadata read (const juce::File& file, juce::StringArray& notes);

    bool isEmpty() const { return chunks.empty() && blocks.empty() && cafText.empty() && ! channelLayout.isKnown(); }

    using TextPairs = std::vector<std::pair<juce::String, juce::String>>;

    /** The text fields (Vorbis names, values) that a CAF output's info chunk gets,
        which libsndfile writes as it closes the file; what else the input carries
        goes into lost.
    */
    TextPairs getCafText (juce::StringArray& lost) const;

    /** Which speaker each of the input's channels is for (see ChannelLayout). */
    const ChannelLayout& getChannelLayout() const { return channelLayout; }
    void setChannelLayout (const ChannelLayout& newLayout) { channelLayout = newLayout; }

    /** Why the chunks of a WAV or AIFF file cannot all be walked, such as a chunk
        whose size runs past the end of the file; empty if they can, or for other files.
        A damaged chunk before the audio hides the audio from every reader.
    */
    static juce::String findChunkDamage (const juce::File& file);

    /** The line that a Broadcast WAV output's coding history gets (EBU R98 style):
        the output's coding, this program with its version, then the settings it was
        rendered with (the values, a looped render, the tail and dither).
    */
    static juce::String describeProcessing (const juce::String& settings, double sampleRate, int numChannels, int bitsPerSample);

    /** Why a file of this many channels cannot be written in the format of target's
        name (FLAC holds 1 to 8); empty if it can.
    */
    static juce::String findChannelProblem (const juce::File& target, int numChannels);

    void setCodingHistoryLine (const juce::String& line) { codingHistoryLine = line; }

    /** Puts the metadata into the finished file 'written' (its format follows its
        name). WAV, AIFF and W64 are rewritten into 'scratch', which then holds the result;
        FLAC is changed in place. What the target format cannot hold goes into notes.
        False, with the reason in error, if the files cannot be read or written.
    */
    bool writeInto (const juce::File& written,
                    const juce::File& scratch,
                    juce::int64 outputLength,
                    int numChannels,
                    juce::StringArray& notes,
                    juce::String& error) const;

    struct Chunk
    {
        std::string id; // four characters
        juce::MemoryBlock data;
        bool afterAudio = false;
    };

    struct Block
    {
        int type = 0; // FLAC__MetadataType
        std::shared_ptr<void> object; // a FLAC__StreamMetadata, deleted by libFLAC
    };

    // W64 holds WAV's chunks under other identifiers; CAF holds text fields in its info chunk.
    using Container = AudioContainer;

private:
    using Warn = std::function<void (const juce::String&)>;
    void readCafInfo (juce::InputStream& in, juce::StringArray& notes, const Warn& warn);
    TextPairs textOfChunks() const; // WAV or AIFF input
    void readBlocks (const juce::File& file, juce::StringArray& notes, const Warn& warn); // FLAC
    void readChunks (juce::InputStream& in, juce::StringArray& notes, const Warn& warn); // WAV, AIFF

    std::vector<Chunk> chunksFor (Container target, juce::StringArray& lost) const;
    juce::String describeForWave64 (const Chunk& chunk) const;
    std::vector<Block> blocksFor (juce::int64 outputLength, juce::StringArray& lost) const;
    void addFlacMask (std::vector<Block>& extra, int numChannels, juce::StringArray& lost) const;

    Container source = Container::none;
    std::vector<Chunk> chunks; // WAV or AIFF input
    std::vector<Block> blocks; // FLAC input
    TextPairs cafText; // CAF input, in Vorbis names
    juce::int64 inputLength = 0; // for the cue sheet's lead-out and a loop that runs to the end
    double sampleRate = 0; // for a smpl chunk made from an AIFF's loop
    juce::String codingHistoryLine;
    ChannelLayout channelLayout;
};
