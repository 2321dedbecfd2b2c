#include "TestProcessEnd.h"

#if defined(_WIN32)
    #include <cstdio>
    #include <process.h>
    #include <windows.h>
#endif

namespace mistwright::test
{
int endTestProcess (int result)
{
#if defined(_WIN32)
    _cexit();

    // Windows' C runtime flushes in _cexit(), Wine's only when its DLL detaches.
    std::fflush (nullptr);
    TerminateProcess (GetCurrentProcess(), (UINT) result);
#endif
    return result;
}
} // namespace mistwright::test
