#pragma once

namespace mistwright::test
{
/** Ends a test program with its tests' result; main() returns what this returns.

    On Windows the C runtime's clean-up runs here first: the program's static and
    thread-local destructors, atexit functions, streams flushed. A fault in any of
    them is an unhandled exception that fails the program, as it would at an
    ordinary exit. Then the process ends as a whole with the result, as
    TerminateProcess ends it: without the system DLLs' detach and, under Wine,
    without the Unix side's exit, where the OpenGL driver behind Direct2D still has
    threads running while its libraries' destructors run and the Wine server kills
    a process that spends more than half a second on that (docs/windows.md).

    Elsewhere it just returns the result.
*/
int endTestProcess (int result);
} // namespace mistwright::test
