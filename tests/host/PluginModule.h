#pragma once

#include "ComPtr.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <string>

/** The built module, opened the way a VST3 host on its platform opens it. Linux:
    dlopen of the shared object inside the bundle, ModuleEntry with the library
    handle, then GetPluginFactory for every factory wanted; ModuleExit and dlclose
    at the end. Windows: LoadLibrary of the DLL inside the bundle, InitDll, then
    GetPluginFactory; ExitDll and FreeLibrary at the end.
*/
class PluginModule
{
public:
    explicit PluginModule (std::string pathOfSharedObject);
    ~PluginModule();

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;

    const std::string& getPath() const noexcept      { return path; }
    const std::string& getLoadError() const noexcept { return loadError; }
    bool isLoaded() const noexcept                   { return handle != nullptr; }

    bool exportsSymbol (const char* name) const;
    bool didModuleEntrySucceed() const noexcept      { return moduleEntryResult; }

    /** A new factory from GetPluginFactory, or empty if the module has none. */
    ComPtr<Steinberg::IPluginFactory> createFactory() const;

    /** The module that the tests of this run share; opened before the first test. */
    static PluginModule& getShared();

#if defined(_WIN32)
    static constexpr const char* entryFunctionName = "InitDll";
    static constexpr const char* exitFunctionName = "ExitDll";
#else
    static constexpr const char* entryFunctionName = "ModuleEntry";
    static constexpr const char* exitFunctionName = "ModuleExit";
#endif

private:
    std::string path, loadError;
    void* handle = nullptr;
    bool moduleEntryResult = false;
};
