// The framework's WAV and AIFF readers on damaged headers, as the JUCE patch
// (scripts/patches/juce-8.0.6.patch) leaves them. The renderer reads users' files
// through these; its fuzzer (tests/fuzz/AudioFileFuzzer.cpp) found the faults.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
/** A memory stream that remembers the largest read asked of it. */
class WatchedStream : public juce::MemoryInputStream
{
public:
    explicit WatchedStream (const juce::MemoryBlock& block, int& largestReadToUse)
        : juce::MemoryInputStream (block, false),
          largestRead (largestReadToUse)
    {
    }

    int read (void* destination, int numBytes) override
    {
        largestRead = std::max (largestRead, numBytes);
        return juce::MemoryInputStream::read (destination, numBytes);
    }

private:
    int& largestRead;
};

juce::MemoryBlock littleEndianChunk (const char* tag, const juce::MemoryBlock& body, juce::uint32 declaredSize)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeInt ((int) declaredSize);
    out << body;
    return out.getMemoryBlock();
}

/** An AIFF chunk, padded to an even length as AIFF's chunks are. */
juce::MemoryBlock bigEndianChunk (const char* tag, const juce::MemoryBlock& body, juce::uint32 declaredSize)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeIntBigEndian ((int) declaredSize);
    out << body;

    if (body.getSize() % 2 != 0)
        out.writeByte (0);

    return out.getMemoryBlock();
}

/** A mono 16-bit WAV file at 48 kHz: these chunks after the format chunk. */
juce::MemoryBlock wavFile (const juce::Array<juce::MemoryBlock>& chunks)
{
    juce::MemoryOutputStream format, body;
    format.writeShort (1);
    format.writeShort (1);
    format.writeInt (48000);
    format.writeInt (96000);
    format.writeShort (2);
    format.writeShort (16);

    body.write ("WAVE", 4);
    body << littleEndianChunk ("fmt ", format.getMemoryBlock(), 16);

    for (const auto& chunk : chunks)
        body << chunk;

    return littleEndianChunk ("RIFF", body.getMemoryBlock(), (juce::uint32) body.getDataSize());
}

/** A mono 16-bit AIFF file at 48 kHz declaring numFrames: these chunks after COMM. */
juce::MemoryBlock aiffFile (int numFrames, const juce::Array<juce::MemoryBlock>& chunks)
{
    juce::MemoryOutputStream common, body;
    common.writeShortBigEndian (1);
    common.writeIntBigEndian (numFrames);
    common.writeShortBigEndian (16);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    common.write (rate48k, sizeof (rate48k));

    body.write ("AIFF", 4);
    body << bigEndianChunk ("COMM", common.getMemoryBlock(), 18);

    for (const auto& chunk : chunks)
        body << chunk;

    return bigEndianChunk ("FORM", body.getMemoryBlock(), (juce::uint32) body.getDataSize());
}

juce::MemoryBlock samples16 (std::initializer_list<int> values, bool bigEndian)
{
    juce::MemoryOutputStream out;

    for (auto value : values)
        bigEndian ? out.writeShortBigEndian ((short) value) : out.writeShort ((short) value);

    return out.getMemoryBlock();
}
} // namespace

TEST (AudioFormatReaders, ChunksDeclaringMoreThanTheFileHoldsAreNotReadIntoMemory)
{
    // The readers read these metadata chunks whole into a block of the declared
    // size: a header of a few bytes could ask for 2 GB.
    constexpr juce::uint32 declared = 0x7ffffff0;
    const juce::MemoryBlock someBytes (64, true);

    struct Case
    {
        const char* name;
        bool isAiff;
        juce::MemoryBlock file;
    };

    const Case cases[] = {
        { "WAV bext", false, wavFile ({ littleEndianChunk ("bext", someBytes, declared) }) },
        { "WAV smpl", false, wavFile ({ littleEndianChunk ("smpl", someBytes, declared) }) },
        { "WAV inst", false, wavFile ({ littleEndianChunk ("inst", someBytes, declared) }) },
        { "WAV cue", false, wavFile ({ littleEndianChunk ("cue ", someBytes, declared) }) },
        { "AIFF INST", true, aiffFile (4, { bigEndianChunk ("INST", someBytes, declared) }) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        int largestRead = 0;
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        auto& format = testCase.isAiff ? static_cast<juce::AudioFormat&> (aiff) : static_cast<juce::AudioFormat&> (wav);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new WatchedStream (testCase.file, largestRead), true));

        EXPECT_LE (largestRead, (int) testCase.file.getSize());
    }

    // The same chunks, whole, are still read for their metadata.
    juce::MemoryOutputStream sampler;

    for (int i = 0; i < 9; ++i)
        sampler.writeInt (i == 3 ? 60 : 0);

    const auto file = wavFile ({ littleEndianChunk ("smpl", sampler.getMemoryBlock(), 36), littleEndianChunk ("data", samples16 ({ 1, 2 }, false), 4) });
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (file, true), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["MidiUnityNote"], "60");
    EXPECT_EQ (reader->lengthInSamples, 2);
}

TEST (AudioFormatReaders, AnAiffSoundChunkYieldsOnlyTheFramesItHolds)
{
    // A sound data chunk's size counts its offset and block size fields (8 bytes)
    // and the offset's bytes; a header whose common chunk declares more frames than
    // the sound data holds read the following chunk's bytes as 4 more frames.
    const auto frames = samples16 ({ 1000, -2000, 3000, -4000, 5000, -6000 }, true);

    struct Case
    {
        const char* name;
        int offset;
        juce::int64 expectedLength;
    };

    const Case cases[] = {
        { "no offset", 0, 6 },
        { "an offset of 4 bytes", 4, 4 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        juce::MemoryOutputStream sound;
        sound.writeIntBigEndian (testCase.offset);
        sound.writeIntBigEndian (0);
        sound << frames;

        // A chunk of text after the sound data, as an annotation would be.
        const auto text = juce::MemoryBlock ("0123456789abcdef", 16);
        const auto file = aiffFile (1000, { bigEndianChunk ("SSND", sound.getMemoryBlock(), (juce::uint32) sound.getDataSize()), bigEndianChunk ("ANNO", text, 16) });
        std::unique_ptr<juce::AudioFormatReader> reader (juce::AiffAudioFormat().createReaderFor (new juce::MemoryInputStream (file, true), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, testCase.expectedLength);

        juce::AudioBuffer<float> read (1, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&read, 0, read.getNumSamples(), 0, true, true));
        const auto firstFrame = testCase.offset / 2;

        for (int n = 0; n < read.getNumSamples(); ++n)
            EXPECT_FLOAT_EQ (read.getSample (0, n) * 32768.0f, (float) ((firstFrame + n + 1) * 1000 * ((firstFrame + n) % 2 == 0 ? 1 : -1))) << n;
    }
}

TEST (AudioFormatReaders, MetadataCountsAndListsEndWithTheirChunkOrTheFile)
{
    // An AIFF marker or comment chunk declares how many entries it holds: a count
    // of 65535 in a few bytes had the reader make metadata for every one (hundreds
    // of thousands of entries, seconds per file). A WAV list of labels declared
    // past the end of the file kept the reader at the end of the file for ever.
    struct Case
    {
        const char* name;
        bool isAiff;
        juce::MemoryBlock file;
        const char* countKey;
    };

    juce::MemoryOutputStream comments, markers, labels;
    comments.writeShortBigEndian ((short) 0xffff);
    comments.writeIntBigEndian (0);
    comments.writeShortBigEndian (1);
    comments.writeShortBigEndian (2);
    comments.write ("hi", 2);
    markers.writeShortBigEndian ((short) 0xffff);
    markers.writeShortBigEndian (1);
    markers.writeIntBigEndian (0);
    markers.write ("\x02hi\0", 4);
    labels.write ("adtl", 4);
    labels << littleEndianChunk ("labl", juce::MemoryBlock ("\1\0\0\0one\0", 8), 8);

    const auto sound = bigEndianChunk ("SSND", juce::MemoryBlock (12, true), 12);
    const auto data = littleEndianChunk ("data", samples16 ({ 1, 2 }, false), 4);

    const Case cases[] = {
        { "AIFF comments", true, aiffFile (2, { bigEndianChunk ("COMT", comments.getMemoryBlock(), 12), sound }), "NumCueNotes" },
        { "AIFF markers", true, aiffFile (2, { bigEndianChunk ("MARK", markers.getMemoryBlock(), 12), sound }), "NumCuePoints" },
        { "WAV labels past the end", false, wavFile ({ data, littleEndianChunk ("LIST", labels.getMemoryBlock(), 0x10000) }), "NumCueLabels" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        auto& format = testCase.isAiff ? static_cast<juce::AudioFormat&> (aiff) : static_cast<juce::AudioFormat&> (wav);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (testCase.file, true), true));

        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 2);
        EXPECT_LT (reader->metadataValues.size(), 20) << "an entry for every one counted";
        EXPECT_TRUE (reader->metadataValues.containsKey (testCase.countKey)) << "the entry that the chunk holds is read";
    }
}

TEST (AudioFormatReaders, AnAiffCategoryChunkIsReadWithinItsBytes)
{
    // Apple Loops' category chunk: tags of 50 bytes (118 for a genre), each checked
    // by its first three bytes. One or two bytes after the last tag were checked as
    // a tag too, reading past the end of the chunk's copy (which the sanitizers
    // stop on; found by the fuzzer).
    for (const auto* tail : { "A", "Ab" })
    {
        SCOPED_TRACE (tail);
        juce::MemoryOutputStream category;
        category.writeInt (0);
        category.write ("Drums", 5);
        category.writeRepeatedByte (0, 45);
        category.write (tail, std::strlen (tail));

        const auto file = aiffFile (2, { bigEndianChunk ("cate", category.getMemoryBlock(), (juce::uint32) category.getDataSize()), bigEndianChunk ("SSND", juce::MemoryBlock (12, true), 12) });
        std::unique_ptr<juce::AudioFormatReader> reader (juce::AiffAudioFormat().createReaderFor (new juce::MemoryInputStream (file, true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 2);
        EXPECT_EQ (reader->metadataValues[juce::AiffAudioFormat::appleTag], "Drums");
    }
}

TEST (AudioFormatReaders, MetadataTextThatIsNotUtf8IsReadAsWindows1252)
{
    // Labels and XML chunks were taken for UTF-8 whatever they held, and the string
    // and XML functions then read past the end of malformed text (found by the
    // fuzzer). Text that is not UTF-8 reads as Windows-1252, as the framework reads
    // other such text; UTF-8 stays UTF-8.
    const std::pair<const char*, const char*> cases[] = {
        { "caf\xc3\xa9", "caf\xc3\xa9" }, // UTF-8
        { "\xe9t\xe9", "\xc3\xa9t\xc3\xa9" }, // Latin-1 "été"
        { "ab\xf3", "ab\xc3\xb3" }, // a lead byte at the end
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (expected);
        juce::MemoryOutputStream labels, label;
        label.writeInt (1);
        label.write (text, std::strlen (text) + 1);
        labels.write ("adtl", 4);
        labels << littleEndianChunk ("labl", label.getMemoryBlock(), (juce::uint32) label.getDataSize());

        juce::MemoryOutputStream xml;
        xml.write ("<BWFXML><NOTE>", 14);
        xml.write (text, std::strlen (text));
        xml.write ("</NOTE></BWFXML>", 16);

        // The XML chunk last: its length may be odd.
        const auto file = wavFile ({ littleEndianChunk ("data", samples16 ({ 1, 2 }, false), 4),
                                     littleEndianChunk ("LIST", labels.getMemoryBlock(), (juce::uint32) labels.getDataSize()),
                                     littleEndianChunk ("iXML", xml.getMemoryBlock(), (juce::uint32) xml.getDataSize()) });
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (file, true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues["CueLabel0Text"], juce::String::fromUTF8 (expected));
    }
}

TEST (AudioFormatReaders, AnExtensibleWavWhoseMaskDoesNotMatchItsChannelsGetsDiscreteChannels)
{
    // Counted one by one, discrete channels past the 128th were no value of the
    // channel type's enumeration, which the sanitizers stop on (found by the fuzzer).
    for (const auto numChannels : { 3, 200 })
    {
        SCOPED_TRACE (numChannels);
        juce::MemoryOutputStream format;
        format.writeShort ((short) 0xfffe);
        format.writeShort ((short) numChannels);
        format.writeInt (48000);
        format.writeInt (48000 * 2 * numChannels);
        format.writeShort ((short) (2 * numChannels));
        format.writeShort (16);
        format.writeShort (22);
        format.writeShort (16);
        format.writeInt (3); // front left and right: two channels, not numChannels
        format.writeInt (1); // the PCM subformat
        format.write ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);

        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        body << littleEndianChunk ("fmt ", format.getMemoryBlock(), (juce::uint32) format.getDataSize());
        body << littleEndianChunk ("data", juce::MemoryBlock ((size_t) (4 * numChannels), true), (juce::uint32) (4 * numChannels));
        const auto file = littleEndianChunk ("RIFF", body.getMemoryBlock(), (juce::uint32) body.getDataSize());

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (file, true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getChannelLayout(), juce::AudioChannelSet::discreteChannels (numChannels));
    }
}
