#include "TestProcessEnd.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
    #include <cstdlib>
    #include <dlfcn.h>

namespace
{
/** A bare X server (Xvfb without a window manager) has none of the window manager's
    atoms (WM_PROTOCOLS, WM_STATE, ...) until some client makes them. The framework's
    windows set and read such properties without checking that the atoms exist,
    and outside applications it leaves Xlib's default error handler in place, which
    ends the process at the error. So the atoms are made before the first window, the
    way any window manager makes it. The connection stays open until the tests have
    ended: an X server with no clients left resets and forgets its atoms. Xlib is
    loaded at run time, as the framework does, so the tests do not link it.
*/
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);

        const auto open = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
        const auto intern = reinterpret_cast<InternAtom> (dlsym (xlib, "XInternAtom"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay"));

        if (open == nullptr || intern == nullptr || closeDisplay == nullptr)
            return;

        if ((display = open (nullptr)) != nullptr)
            for (auto* name : { "WM_PROTOCOLS", "WM_STATE", "WM_CHANGE_STATE", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS" })
                intern (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        // Closed, so that leak checkers see nothing of it. The library stays loaded:
        // what Xlib keeps for the process would otherwise look lost.
        if (display != nullptr)
            closeDisplay (display);
    }

private:
    using CloseDisplay = int (*) (void*);

    void* xlib = nullptr;
    void* display = nullptr;
    CloseDisplay closeDisplay = nullptr;
};
} // namespace
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;

    {
#if JUCE_LINUX
        const WindowManagerAtoms atoms;
#endif

        // One JUCE initialiser for the whole run: message manager, fonts, timers.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return mistwright::test::endTestProcess (result);
}
