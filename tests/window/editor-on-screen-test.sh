#!/usr/bin/env bash
# Shows the editor in a real window on the X display (Xvfb), grabs the screen and
# compares the window with the Linux editor's window, grabbed the same way
# (tests/window/reference/), region by region (compare-screen.py):
#   editor-on-screen-test.sh [--write-reference] REFERENCES OUTPUT WIDTHxHEIGHT PROGRAM [EMULATOR...]
# PROGRAM takes X Y WIDTH HEIGHT, says "shown" and keeps its window until its input
# ends: MistwrightEditorOnScreen on Linux, MistwrightEditorHost (the module in a
# host's window) in the Windows build, run through the emulator (Wine). The grab is
# left in OUTPUT. With --write-reference (Linux build) the window becomes the
# reference instead.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
write=()
if [ "$1" = "--write-reference" ]; then
    write=(--write-reference)
    shift
fi

references=$1 output=$2 size=$3 program=$4
shift 4
width=${size%x*} height=${size#*x}
x=48 y=32

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: run under xvfb-run, as scripts/test.sh does"
    exit 1
fi

mkdir -p "$output"
input="$output/input-$size"
rm -f "$input" && mkfifo "$input"

# The program keeps its window until its input ends, which closing fd 3 does.
"$@" "$program" "$x" "$y" "$width" "$height" <"$input" >"$output/program-$size.txt" 2>&1 &
pid=$!
exec 3>"$input"
trap 'exec 3>&-; kill "$pid" 2>/dev/null; rm -f "$input"' EXIT

# Wine's first start of a prefix takes a while; the program says when it is shown.
for ((tenths = 0; tenths < 1200; ++tenths)); do
    grep -q shown "$output/program-$size.txt" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done

if ! grep -q shown "$output/program-$size.txt"; then
    echo "the editor's window was not shown:"
    cat "$output/program-$size.txt"
    exit 1
fi

# The pointer goes to the screen's corner, outside the window: Xvfb puts it in the
# middle, over a knob at the larger sizes, whose tooltip would appear after a while.
# Moved only now: an X server that has no clients left resets, pointer and all.
/usr/bin/python3 - <<'PYTHON' || exit 1
import ctypes, ctypes.util
xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2 + [ctypes.c_int] * 2
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = xlib.XOpenDisplay(None)
if not display:
    raise SystemExit("the X display could not be opened")
xlib.XWarpPointer(display, 0, xlib.XDefaultRootWindow(display), 0, 0, 0, 0, 0, 0)
xlib.XSync(display, 0)
xlib.XCloseDisplay(display)
PYTHON

/usr/bin/python3 "$here/compare-screen.py" "$x" "$y" "$width" "$height" \
    "$references/editor-$size.png" "$output/editor-$size.png" "${write[@]}"
status=$?

# Closing the window must end the program, with success.
exec 3>&-
for ((tenths = 0; tenths < 600; ++tenths)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done

if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end within 60 s of its window being closed"
    exit 1
fi

wait "$pid"
programStatus=$?
if [ "$programStatus" != 0 ]; then
    echo "the program ended with status $programStatus:"
    cat "$output/program-$size.txt"
    status=1
fi

exit $status
