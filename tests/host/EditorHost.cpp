// Opens the built Windows module's editor the way a Windows host does, for
// tests/window/editor-on-screen-test.sh to grab the screen:
//   MistwrightEditorHost X Y WIDTH HEIGHT
// LoadLibrary and InitDll, one instance, the controller's "editor" view attached to
// a window of the host's own (a popup without a title bar at (X, Y) whose inside is
// WIDTH x HEIGHT, given to the view before it attaches), then the host's message loop. Prints "shown" once the view is
// attached at that size, and closes it all when its standard input ends.
#include "HostObjects.h"
#include "PluginInstance.h"
#include "PluginModule.h"

#include "pluginterfaces/gui/iplugview.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
} // namespace Steinberg

namespace
{
/** Follows the view's own resize requests, as a host's frame does. */
class PlugFrame final : public HostObject<Steinberg::IPlugFrame>
{
public:
    explicit PlugFrame (HWND windowToResize) : window (windowToResize) {}

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        SetWindowPos (window, nullptr, 0, 0, newSize->getWidth(), newSize->getHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return view->onSize (newSize);
    }

private:
    HWND window;
};

HWND createHostWindow (int x, int y, int width, int height)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"MistwrightEditorHost";
    RegisterClassW (&windowClass);

    return CreateWindowExW (0, windowClass.lpszClassName, L"Mistwright", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
}

int fail (const char* what)
{
    std::fprintf (stderr, "%s\n", what);
    return EXIT_FAILURE;
}

int showEditor (PluginInstance& instance, int x, int y, int width, int height)
{
    using namespace Steinberg;

    ComPtr<IPlugView> view (instance.getController().createView (Vst::ViewType::kEditor));
    if (! view)
        return fail ("the controller made no editor view");

    if (view->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue)
        return fail ("the editor view does not take a window handle");

    // The editor keeps its limits and aspect ratio: a size it refuses is a fault of
    // the caller, not a picture to compare.
    ViewRect size (0, 0, width, height);
    if (view->checkSizeConstraint (&size) != kResultTrue || size.getWidth() != width || size.getHeight() != height)
        return fail ("the editor view does not take that size");

    auto window = createHostWindow (x, y, width, height);
    if (window == nullptr)
        return fail ("the host's window could not be made");

    auto frame = makeHostObject<PlugFrame> (window);
    view->setFrame (frame.get());

    // The size is set before the view attaches, as a host reopening an editor at
    // the size it had does. (Grown after attaching, under Wine the part of the
    // window shown before stays as it was until something repaints it.)
    if (view->onSize (&size) != kResultTrue)
        return fail ("the editor view did not take the size");

    if (view->attached (window, kPlatformTypeHWND) != kResultTrue)
        return fail ("the editor view did not attach to the window");

    // The view asks the frame for its size as it attaches.
    RECT inside {};
    GetClientRect (window, &inside);
    if (inside.right != width || inside.bottom != height)
        return fail ("the editor view resized the window as it attached");

    UpdateWindow (window);
    std::printf ("shown\n");
    std::fflush (stdout);

    const auto mainThread = GetCurrentThreadId();
    std::thread waitForInputEnd ([mainThread]
                                 {
                                     while (std::getchar() != EOF)
                                     {
                                     }

                                     PostThreadMessageW (mainThread, WM_QUIT, 0, 0); });

    MSG message;
    while (GetMessageW (&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }

    waitForInputEnd.join();

    const auto removed = view->removed();
    view->setFrame (nullptr);
    view.reset();
    DestroyWindow (window);
    return removed == kResultTrue ? EXIT_SUCCESS : fail ("the editor view was not removed");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: MistwrightEditorHost X Y WIDTH HEIGHT");

    PluginModule module (MISTWRIGHT_VST3_MODULE_PATH);
    if (! module.isLoaded() || ! module.didModuleEntrySucceed())
        return fail (("the module did not load: " + module.getLoadError()).c_str());

    const auto factory = module.createFactory();
    if (! factory)
        return fail ("the module has no factory");

    const auto host = makeHostObject<HostApplication>();
    if (auto factory3 = factory.query<Steinberg::IPluginFactory3>())
        factory3->setHostContext (host.get());

    PluginInstance instance (*factory, *host);
    if (! instance.getProblem().empty())
        return fail (instance.getProblem().c_str());

    return showEditor (instance, std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]));
}
