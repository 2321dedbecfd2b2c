// Opens the built Windows module's editor the way a Windows host does, for
// tests/window/editor-on-screen-test.sh to grab the screen:
//   MistwrightEditorHost X Y WIDTH HEIGHT
// LoadLibrary and InitDll, one instance, the controller's "editor" view attached to
// a window of the host's own (a popup without a title bar at (X, Y), opened at the
// view's size and then resized to WIDTH x HEIGHT), then the host's message loop. Prints "shown" once the view is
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

    // The window starts at the view's own size, as a host opens an editor; then it is
    // resized to the size wanted, window first, as a user's drag does.
    ViewRect initial;
    if (view->getSize (&initial) != kResultTrue)
        return fail ("the editor view has no size");

    auto window = createHostWindow (x, y, initial.getWidth(), initial.getHeight());
    if (window == nullptr)
        return fail ("the host's window could not be made");

    auto frame = makeHostObject<PlugFrame> (window);
    view->setFrame (frame.get());

    if (view->attached (window, kPlatformTypeHWND) != kResultTrue)
        return fail ("the editor view did not attach to the window");

    SetWindowPos (window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (view->onSize (&size) != kResultTrue)
        return fail ("the editor view did not take the new size");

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
