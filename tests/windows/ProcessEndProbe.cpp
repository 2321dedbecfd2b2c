// Ends as the test programs end (TestProcessEnd.cpp), with a static destructor of its
// own that writes to the output and, when asked, faults: process-end-check.sh runs
// it under Wine and reads its output and exit status.
#include "../TestProcessEnd.h"

#include <cstdio>
#include <cstring>

namespace
{
bool faultInStaticDestructor = false;
volatile int* nowhere = nullptr;

struct RunsAfterMain
{
    ~RunsAfterMain()
    {
        std::printf (", static destructor ran");

        if (faultInStaticDestructor)
            *nowhere = 1;
    }
};

RunsAfterMain runsAfterMain;
} // namespace

int main (int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    faultInStaticDestructor = std::strcmp (mode, "fault-in-static-destructor") == 0;

    // No line end: only a flush at the end brings this out.
    std::printf ("tests ran");
    return mistwright::test::endTestProcess (std::strcmp (mode, "fail") == 0 ? 1 : 0);
}
