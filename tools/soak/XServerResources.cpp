/*
 * Totals the X server resources held by this process, by kind. It asks the server for the process
 * id behind each client, then sums the resources of the clients whose id matches. The queries
 * share one connection, opened on first use and kept for later counts.
 */
#include "XServerResources.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace
{
/** A connection of the soak's own, so that counting never shares the framework's
    connection or its lock; it holds no resources of its own to count.
*/
Display* getQueryDisplay()
{
    // The initialiser runs once, so a failed open or an unsuitable extension is remembered as
    // well: later calls return null without trying again.
    static Display* const display = []() -> Display*
    {
        auto* opened = XOpenDisplay (nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;

        // Version 1.2 gives 1 * 100 + 2 = 102 and passes, while 1.0 gives 100 and is refused.
        if (opened != nullptr
            && (! XResQueryExtension (opened, &eventBase, &errorBase) || ! XResQueryVersion (opened, &major, &minor)
                || major * 100 + minor < 102))
        {
            XCloseDisplay (opened);
            return nullptr;
        }

        return opened;
    }();

    return display;
}

void addResources (Display* display, XID client, XServerResources& result)
{
    int numTypes = 0;
    XResType* types = nullptr;

    if (! XResQueryClientResources (display, client, &numTypes, &types))
        return;

    for (int i = 0; i < numTypes; ++i)
    {
        const std::unique_ptr<char, int (*) (void*)> name (XGetAtomName (display, types[i].resource_type), XFree);
        const auto count = (int) types[i].count;

        // Added rather than assigned, because several connections of the process may feed the same
        // totals. A type whose name can't be read counts as other.
        if (name != nullptr && std::strcmp (name.get(), "WINDOW") == 0)
            result.windows += count;
        else if (name != nullptr && std::strcmp (name.get(), "PIXMAP") == 0)
            result.pixmaps += count;
        else if (name != nullptr && std::strcmp (name.get(), "COLORMAP") == 0)
            result.colormaps += count;
        else
            result.other += count;
    }

    XFree (types);
}
} // namespace

bool XServerResources::count (XServerResources& result)
{
    // Cleared first, so a false return leaves zeros, not the previous counts.
    result = {};
    auto* display = getQueryDisplay();

    if (display == nullptr)
        return false;

    // Every client's process id; those of this process are its connections.
    XResClientIdSpec everyClient { 0, XRES_CLIENT_ID_PID_MASK };
    long numIds = 0;
    XResClientIdValue* ids = nullptr;

    if (XResQueryClientIds (display, 1, &everyClient, &numIds, &ids) != Success)
        return false;

    for (long i = 0; i < numIds; ++i)
        if (XResGetClientPid (&ids[i]) == ::getpid())
            addResources (display, ids[i].spec.client, result);

    XResClientIdsDestroy (numIds, ids);
    return true;
}
