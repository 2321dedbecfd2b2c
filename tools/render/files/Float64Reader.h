#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** 64-bit floating-point samples, which JUCE's WAV and AIFF readers do not read: a
    WAV (format 3, plain or extensible, 64 bits) or AIFF-C ('fl64') file, as analysis tools write
    them. The samples come out as 32-bit floats, the precision the plug-in works
    in; the file's other chunks are left to FileMetadata, so the reader's metadata
    is empty.
*/
namespace Float64Reader
{
/** A reader on the stream, or nullptr (the stream untouched) if the file is not
    one of these with a whole header.
*/
std::unique_ptr<juce::AudioFormatReader> create (std::unique_ptr<juce::InputStream>& stream);

/** The format tag in the first numBytes bytes of a WAV format chunk's body, that of
    the sub-format in an extensible one; 0 if the bytes are too few to hold it.
*/
int wavFormatTag (const void* formatChunk, int numBytes);
} // namespace Float64Reader
