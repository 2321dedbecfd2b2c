#pragma once

/** What the X server holds for this process's connections (the framework's, where
    the editors' windows live), counted through the X-Resource extension: the server
    keeps a client's resources until the client frees them, so a leak there does not
    show in the process's own memory.
*/
struct XServerResources
{
    int windows = 0;
    int pixmaps = 0;
    int colormaps = 0;
    int other = 0;

    /** False if there is no display or it lacks the extension (version 1.2, which
        tells the clients' process ids).
    */
    static bool count (XServerResources& result);
};
