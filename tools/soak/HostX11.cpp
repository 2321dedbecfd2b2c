#include "HostX11.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace
{
std::atomic<int> numErrors { 0 };
juce::String firstError;

int countError (Display*, XErrorEvent* event)
{
    // Xlib calls this on the thread that talks to the server (the message thread).
    if (numErrors++ == 0)
        firstError = "error code " + juce::String ((int) event->error_code) + " for request " + juce::String ((int) event->request_code)
                     + " (resource " + juce::String::toHexString ((juce::int64) event->resourceid) + ")";

    return 0;
}
} // namespace

bool HostX11::setUp()
{
    // The same library the framework loads: dlopen hands back the one already mapped.
    auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);

    if (library == nullptr)
        return false;

    using InitThreads = Status (*)();
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

    auto* initThreads = reinterpret_cast<InitThreads> (dlsym (library, "XInitThreads"));
    auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));

    if (initThreads == nullptr || setErrorHandler == nullptr)
        return false;

    initThreads();
    setErrorHandler (countError);
    return true;
}

int HostX11::getNumErrors() { return numErrors.load(); }

juce::String HostX11::getFirstError() { return numErrors.load() > 0 ? firstError : juce::String(); }
