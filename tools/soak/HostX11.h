#pragma once

#include <juce_core/juce_core.h>

/** What a Linux host does with Xlib before it shows a plug-in's editor: a plug-in's
    framework leaves both to the host. Xlib's thread support goes on, and an error
    handler counts the server's errors instead of Xlib's default ending the process.
    Without a window manager (a bare virtual X server) some window-manager atoms do
    not exist, and setting those window properties gets such errors.
*/
namespace HostX11
{
/** Before the framework opens the display. False if Xlib cannot be loaded. */
bool setUp();

int getNumErrors();

/** The first error, as Xlib describes it; empty if none. */
juce::String getFirstError();
} // namespace HostX11
