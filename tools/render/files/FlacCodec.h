#pragma once

// The renderer's FLAC: juce::FlacAudioFormat, which the shared code, built with
// JUCE_USE_FLAC=0, does not declare. FlacCodec.cpp defines it (see there).
#include <juce_audio_formats/juce_audio_formats.h>

#if ! JUCE_USE_FLAC
    #undef JUCE_USE_FLAC
    #define JUCE_USE_FLAC 1
    #include <juce_audio_formats/codecs/juce_FlacAudioFormat.h>
#endif
