// JUCE's FLAC codec on the system's libFLAC, compiled into the renderer alone: the
// plug-in's shared code keeps JUCE_USE_FLAC=0, as the plug-in never reads files
// and so needs no libFLAC at run time. Debian's JUCE forces JUCE_INCLUDE_FLAC_CODE
// to 0, so the codec includes <FLAC/all.h> rather than the bundled copy that
// Debian removed. The module's other formats still come from the shared code.
#include "FlacCodec.h"

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
