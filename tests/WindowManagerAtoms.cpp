/*
 * Opens a private X connection through a libX11 found at run time and interns a fixed list of atom
 * names on it, keeping the connection and its close function for the destructor. Each early return
 * leaves display null, so the destructor then has nothing to close.
 */
#include "WindowManagerAtoms.h"

#if defined(__linux__)
    #include <cstdlib>
    #include <dlfcn.h>
    #include <initializer_list>
#endif

namespace mistwright::test
{
#if defined(__linux__)
WindowManagerAtoms::WindowManagerAtoms()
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

    // XCloseDisplay is required before connecting, so that a connection is never opened that the
    // destructor could not close.
    if (open == nullptr || intern == nullptr || closeDisplay == nullptr)
        return;

    // The null name selects the server in DISPLAY. The final 0 is only_if_exists: a missing atom
    // is created, not just looked up.
    if ((display = open (nullptr)) != nullptr)
        for (auto* name : { "WM_PROTOCOLS", "WM_STATE", "WM_CHANGE_STATE", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS" })
            intern (display, name, 0);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    // Closed, so that leak checkers see nothing of it. The library stays loaded:
    // what Xlib keeps for the process would otherwise look lost.
    if (display != nullptr)
        closeDisplay (display);
}
#else
WindowManagerAtoms::WindowManagerAtoms() = default;
WindowManagerAtoms::~WindowManagerAtoms() = default;
#endif
} // namespace mistwright::test
