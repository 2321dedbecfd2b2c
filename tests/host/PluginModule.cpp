#include "PluginModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace
{
using ModuleEntryFunction      = bool (*) (void*);
using ModuleExitFunction       = bool (*)();
using GetPluginFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

std::unique_ptr<PluginModule> sharedModule;

// Opens the module once for the whole run and closes it after the last test, as a
// host keeps a module open while any of its objects live.
class SharedModuleEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override     { sharedModule = std::make_unique<PluginModule> (MISTWRIGHT_VST3_MODULE_PATH); }
    void TearDown() override  { sharedModule.reset(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new SharedModuleEnvironment);
} // namespace

PluginModule::PluginModule (std::string pathOfSharedObject)
    : path (std::move (pathOfSharedObject))
{
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const auto* error = dlerror();
        loadError = error != nullptr ? error : "dlopen failed";
        return;
    }

    if (auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry")))
        moduleEntryResult = entry (handle);
}

PluginModule::~PluginModule()
{
    if (handle == nullptr)
        return;

    if (auto exit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit")))
        exit();

    dlclose (handle);
}

bool PluginModule::exportsSymbol (const char* name) const
{
    return handle != nullptr && dlsym (handle, name) != nullptr;
}

ComPtr<Steinberg::IPluginFactory> PluginModule::createFactory() const
{
    if (handle == nullptr)
        return {};

    if (auto getFactory = reinterpret_cast<GetPluginFactoryFunction> (dlsym (handle, "GetPluginFactory")))
        return ComPtr<Steinberg::IPluginFactory> (getFactory());

    return {};
}

PluginModule& PluginModule::getShared()
{
    return *sharedModule;
}
