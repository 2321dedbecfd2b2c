/*
 * Ties containers to the sample encodings they can be written with, and answers in three ways: as
 * lookups, as refusal text and as a fallback choice. One table holds the name, description and bit
 * count of each encoding, and its order decides which names the command line accepts. A
 * per-container list of writable encodings drives whyNotWritable, whose empty result means
 * "allowed"; keepOrNearest relies on that before it picks a substitute. Nothing here opens a file
 * or keeps mutable state: containers are told from the file extension alone.
 */
#include "SampleEncoding.h"

#include <array>

namespace SampleEncodings
{
namespace
{
    struct Entry
    {
        SampleEncoding encoding;
        const char* name;
        const char* description;
        int bits;
    };

    // Order matters: the first numWritable rows are the ones listNames and parse walk, so a row
    // inserted among them changes what can be asked for by name. The second row must stay pcm16,
    // because find falls back on it by index.
    constexpr std::array<Entry, 10> entries { {
        { SampleEncoding::pcm8, "pcm8", "8-bit integer", 8 },
        { SampleEncoding::pcm16, "pcm16", "16-bit integer", 16 },
        { SampleEncoding::pcm24, "pcm24", "24-bit integer", 24 },
        { SampleEncoding::float32, "float32", "32-bit floating point", 32 },
        { SampleEncoding::ulaw, "ulaw", "mu-law", 8 },
        { SampleEncoding::alaw, "alaw", "A-law", 8 },
        { SampleEncoding::imaAdpcm, "ima-adpcm", "IMA ADPCM", 4 },
        { SampleEncoding::msAdpcm, "ms-adpcm", "Microsoft ADPCM", 4 },
        { SampleEncoding::pcm32, "pcm32", "32-bit integer", 32 },
        { SampleEncoding::float64, "float64", "64-bit floating point", 64 },
    } };

    // Counts the leading rows, pcm8 to alaw. The four after them can still be described, but parse
    // refuses their names: "ima-adpcm" gives nullopt.
    constexpr int numWritable = 6;

    const Entry& find (SampleEncoding encoding)
    {
        for (const auto& entry : entries)
            if (entry.encoding == encoding)
                return entry;

        // Reached only by a value that has no row in the table; it is then treated as pcm16.
        return entries[1];
    }

    /** What each container is written with, in the order --help lists them. */
    juce::Array<SampleEncoding> writableIn (AudioContainer container)
    {
        using E = SampleEncoding;

        switch (container)
        {
            // ADPCM is read, not written: libsndfile 1.2's ADPCM writer pads the last block
            // with more than a block of silence and writes a fact chunk that does not
            // match (3061 frames of 4800 in stereo WAV, a placeholder in Wave64).
            case AudioContainer::wav:
            case AudioContainer::w64:
            case AudioContainer::caf:
                return { E::pcm8, E::pcm16, E::pcm24, E::float32, E::ulaw, E::alaw };
            // AIFF-C with mu-law or A-law is read, not written: sox does not read it.
            case AudioContainer::aiff:
                return { E::pcm8, E::pcm16, E::pcm24, E::float32 };
            case AudioContainer::flac:
                return { E::pcm16, E::pcm24 };
            case AudioContainer::none:
                break;
        }

        return {};
    }
} // namespace

AudioContainer containerOf (const juce::File& file)
{
    // JUCE compares extensions without regard to case, so "TAKE.WAV" matches too.
    if (file.hasFileExtension ("wav"))
        return AudioContainer::wav;

    if (file.hasFileExtension ("aif;aiff"))
        return AudioContainer::aiff;

    if (file.hasFileExtension ("flac"))
        return AudioContainer::flac;

    if (file.hasFileExtension ("w64"))
        return AudioContainer::w64;

    if (file.hasFileExtension ("caf"))
        return AudioContainer::caf;

    return AudioContainer::none;
}

juce::String getName (AudioContainer container)
{
    switch (container)
    {
        case AudioContainer::wav:
            return "WAV";
        case AudioContainer::aiff:
            return "AIFF";
        case AudioContainer::flac:
            return "FLAC";
        case AudioContainer::w64:
            return "W64";
        case AudioContainer::caf:
            return "CAF";
        case AudioContainer::none:
            break;
    }

    return {};
}

juce::String getName (SampleEncoding encoding) { return find (encoding).name; }

juce::String listNames()
{
    juce::StringArray names;

    for (int i = 0; i < numWritable; ++i)
        names.add (entries[(size_t) i].name);

    return names.joinIntoString (", ");
}

// Ignores case but wants the whole name: "PCM24" gives pcm24, while "24" gives nullopt.
std::optional<SampleEncoding> parse (const juce::String& name)
{
    for (int i = 0; i < numWritable; ++i)
        if (name.equalsIgnoreCase (entries[(size_t) i].name))
            return entries[(size_t) i].encoding;

    return std::nullopt;
}

juce::String describe (SampleEncoding encoding) { return find (encoding).description; }

// For the ADPCM encodings this is the coded size, 4 bits, not the resolution after decoding.
int getBitsPerSample (SampleEncoding encoding) { return find (encoding).bits; }

bool isFloatingPoint (SampleEncoding encoding) { return encoding == SampleEncoding::float32 || encoding == SampleEncoding::float64; }

// Covers the companded and ADPCM encodings only; pcm8 does not count, so callers that care about
// its low resolution must test for it separately, as keepOrNearest does.
bool isLossy (SampleEncoding encoding)
{
    return encoding == SampleEncoding::ulaw || encoding == SampleEncoding::alaw || encoding == SampleEncoding::imaAdpcm || encoding == SampleEncoding::msAdpcm;
}

// An empty string means the pair is allowed; otherwise the result is a complete sentence for the
// user. FLAC with float32 gives "FLAC files are written with pcm16 or pcm24, not float32".
juce::String whyNotWritable (AudioContainer container, SampleEncoding encoding)
{
    const auto writable = writableIn (container);

    // AIFF keeps a 32-bit integer input as it is; --encoding does not offer it.
    if (writable.contains (encoding) || (container == AudioContainer::aiff && encoding == SampleEncoding::pcm32))
        return {};

    juce::StringArray names;

    for (auto e : writable)
        names.add (getName (e));

    // The third argument is a count of names, so all but the last are joined by commas and the
    // last follows "or".
    const auto list = names.size() > 1 ? names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1] : names.joinIntoString ("");
    return getName (container) + " files are written with " + list + ", not " + getName (encoding);
}

SampleEncoding keepOrNearest (AudioContainer container, SampleEncoding input)
{
    using E = SampleEncoding;

    if (whyNotWritable (container, input).isEmpty())
        return input;

    // FLAC's list holds integers only, so pcm8 and the lossy encodings go up to pcm16, while
    // pcm32, float32 and float64 become pcm24.
    if (container == AudioContainer::flac)
        return input == E::pcm8 || isLossy (input) ? E::pcm16 : E::pcm24;

    // pcm32 arrives here for WAV, W64 and CAF but not for AIFF, which has already kept it above.
    // What remains after this test, such as ADPCM in WAV or mu-law in AIFF, becomes pcm16.
    if (input == E::pcm32 || input == E::float64)
        return E::float32;

    return E::pcm16;
}

// Rounds up to the next size the container offers: 12 bits become pcm16 and 20 become pcm24. FLAC
// is held between pcm16 and pcm24, so 8 bits give pcm16 and 32 give pcm24.
SampleEncoding fromBitDepth (AudioContainer container, int bitsPerSample)
{
    if (bitsPerSample <= 8 && container != AudioContainer::flac)
        return SampleEncoding::pcm8;

    if (bitsPerSample <= 16)
        return SampleEncoding::pcm16;

    if (bitsPerSample <= 24 || container == AudioContainer::flac)
        return SampleEncoding::pcm24;

    // JUCE writes 32-bit AIFF as integers, 32-bit WAV as floating point.
    return container == AudioContainer::aiff ? SampleEncoding::pcm32 : SampleEncoding::float32;
}

// Empty for the integer and floating-point encodings. The switch has no default, so a compiler
// that warns about unhandled enumerators can point here when an encoding is added.
juce::String describeCost (SampleEncoding encoding)
{
    // Measured by a round trip through libsndfile's codecs (see docs/mistwright-render.1).
    switch (encoding)
    {
        case SampleEncoding::ulaw:
        case SampleEncoding::alaw:
            return "it keeps about 37 dB of signal above its error at any level (8 bits on a logarithmic scale), where 16-bit integer keeps 98 dB at full scale";
        case SampleEncoding::imaAdpcm:
            return "it keeps about 36 to 40 dB of signal above its error on tones and as little as 16 dB on noise-like sound, and smears the first samples of a sudden onset";
        case SampleEncoding::msAdpcm:
            return "it keeps about 43 to 48 dB of signal above its error on tones and as little as 13 dB on noise-like sound";
        case SampleEncoding::pcm8:
        case SampleEncoding::pcm16:
        case SampleEncoding::pcm24:
        case SampleEncoding::float32:
        case SampleEncoding::pcm32:
        case SampleEncoding::float64:
            break;
    }

    return {};
}
} // namespace SampleEncodings
