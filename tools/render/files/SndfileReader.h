#pragma once

#include "commandline/SampleEncoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** What libsndfile reads and JUCE's readers do not: mu-law, A-law, IMA and Microsoft
    ADPCM in WAV, mu-law and A-law in AIFF-C, 64-bit float WAV (plain and extensible)
    and AIFF-C, and Sony Wave64 and Apple CAF files in any of their encodings. The
    samples come out as 32-bit floats, decoded by libsndfile; the file's other chunks
    are left to FileMetadata, so the reader's metadata is empty.

    libsndfile reads a file whose audio ends early as a shorter one; the header's own
    figures are checked here first, so that such a file is refused as truncated.
*/
namespace SndfileReader
{
/** A reader of the file, or nullptr if it is none of the above (the reason, where
    the header names what cannot be read or declares more audio than the file holds,
    in problem; else problem is left empty and the header is taken for damaged).
*/
std::unique_ptr<juce::AudioFormatReader> create (const juce::File& file, SampleEncoding& encoding, juce::String& problem);

/** The format tag in the first numBytes bytes of a WAV format chunk's body, that of
    the sub-format in an extensible one; 0 if the bytes are too few to hold it.
*/
int wavFormatTag (const void* formatChunk, int numBytes);

/** Whether the first bytes are those of a Wave64 or a CAF file. */
bool isWave64 (const void* start, size_t numBytes);
bool isCaf (const void* start, size_t numBytes);
} // namespace SndfileReader
