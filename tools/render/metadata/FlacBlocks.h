#pragma once

#include "metadata/MetadataConversion.h"

#include <FLAC/metadata.h>

#include <cstdio>

/** The metadata blocks of FLAC files, through libFLAC: held, described, and what a
    conversion takes from their Vorbis comments.
*/
namespace Metadata
{
/** libFLAC's file I/O through stdio, so that a rewrite of a FLAC file goes into a
    file of ours (tracked like every temporary) rather than one libFLAC names itself.
*/
extern const FLAC__IOCallbacks fileCallbacks;

using FileHandle = std::unique_ptr<FILE, int (*) (FILE*)>;

FileHandle openFile (const juce::File& file, const char* mode);

using FlacObject = std::shared_ptr<void>;

FlacObject holdFlacObject (FLAC__StreamMetadata* object);
FLAC__StreamMetadata* asFlac (const FlacObject& object);

const char* describeFlacType (int type);

/** The Vorbis comments of a FLAC input that the target has a field for. */
void takeVorbisComments (const std::vector<FileMetadata::Block>& blocks, bool toAiff, Gathered& gathered);
} // namespace Metadata
