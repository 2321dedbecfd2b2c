#include "PluginModule.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
    #include <windows.h>
#else
    #include <dlfcn.h>
#endif

#include <cstdlib>
#include <memory>

namespace
{
using GetPluginFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

//==============================================================================
// The platform's library loader: LoadLibrary and GetProcAddress on Windows, where
// the module is entered with InitDll() and left with ExitDll(); dlopen and dlsym
// elsewhere, with ModuleEntry (handle) and ModuleExit().
#if defined(_WIN32)
using ModuleEntryFunction = bool (*)();
using ModuleExitFunction = bool (*)();

bool enterModule (void* symbol, void*) { return reinterpret_cast<ModuleEntryFunction> (symbol)(); }

// The tests are given the module's path on the build machine; Wine shows its root
// folder as drive Z:.
std::wstring toWindowsPath (std::string path)
{
    if (! path.empty() && path.front() == '/')
        path = "Z:" + path;

    for (auto& c : path)
        if (c == '/')
            c = '\\';

    const auto length = MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide (static_cast<std::size_t> (length > 0 ? length : 1), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    wide.resize (wide.size() - 1);
    return wide;
}

void* openLibrary (const std::string& path, std::string& error)
{
    if (auto* library = LoadLibraryW (toWindowsPath (path).c_str()))
        return library;

    error = "LoadLibrary failed with error " + std::to_string (GetLastError());
    return nullptr;
}

void* findSymbol (void* library, const char* name)
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name));
}

void closeLibrary (void* library) { FreeLibrary (static_cast<HMODULE> (library)); }
#else
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

bool enterModule (void* symbol, void* library) { return reinterpret_cast<ModuleEntryFunction> (symbol) (library); }

void* openLibrary (const std::string& path, std::string& error)
{
    if (auto* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return library;

    const auto* message = dlerror();
    error = message != nullptr ? message : "dlopen failed";
    return nullptr;
}

void* findSymbol (void* library, const char* name) { return dlsym (library, name); }

void closeLibrary (void* library) { dlclose (library); }
#endif

std::unique_ptr<PluginModule> sharedModule;

// Opens the module once for the whole run and closes it after the last test, as a
// host keeps a module open while any of its objects live.
class SharedModuleEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // An installed module (a package's, an installer's) is named at run time.
        const auto* installed = std::getenv ("MISTWRIGHT_VST3_MODULE");
        sharedModule = std::make_unique<PluginModule> (installed != nullptr ? installed : MISTWRIGHT_VST3_MODULE_PATH);
    }
    void TearDown() override  { sharedModule.reset(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new SharedModuleEnvironment);
} // namespace

PluginModule::PluginModule (std::string pathOfSharedObject)
    : path (std::move (pathOfSharedObject))
{
    handle = openLibrary (path, loadError);

    if (handle == nullptr)
        return;

    if (auto* entry = findSymbol (handle, entryFunctionName))
        moduleEntryResult = enterModule (entry, handle);
}

PluginModule::~PluginModule()
{
    if (handle == nullptr)
        return;

    if (auto exit = reinterpret_cast<ModuleExitFunction> (findSymbol (handle, exitFunctionName)))
        exit();

    closeLibrary (handle);
}

bool PluginModule::exportsSymbol (const char* name) const
{
    return handle != nullptr && findSymbol (handle, name) != nullptr;
}

ComPtr<Steinberg::IPluginFactory> PluginModule::createFactory() const
{
    if (handle == nullptr)
        return {};

    if (auto getFactory = reinterpret_cast<GetPluginFactoryFunction> (findSymbol (handle, "GetPluginFactory")))
        return ComPtr<Steinberg::IPluginFactory> (getFactory());

    return {};
}

PluginModule& PluginModule::getShared()
{
    return *sharedModule;
}
