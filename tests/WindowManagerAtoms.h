#pragma once

namespace mistwright::test
{
/** A bare X server (Xvfb without a window manager) has none of the window manager's
    atoms (WM_PROTOCOLS, WM_STATE, ...) until some client makes them. The framework's
    windows set and read such properties without checking that the atoms exist,
    and outside applications it leaves Xlib's default error handler in place, which
    ends the process at the error. So the atoms are made before the first window, the
    way any window manager makes it. The connection stays open while this object
    lives: an X server with no clients left resets and forgets its atoms. Xlib is
    loaded at run time, as the framework does, so the programs do not link it.

    Does nothing on other systems, or without a display.
*/
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    using CloseDisplay = int (*) (void*);

    void* xlib = nullptr;
    void* display = nullptr;
    CloseDisplay closeDisplay = nullptr;
};
} // namespace mistwright::test
