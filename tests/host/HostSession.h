#pragma once

#include "PluginInstance.h"
#include "PluginModule.h"

#include <memory>

/** A factory of the shared module with the host context set, as a host keeps one
    per module, and the instances made from it.
*/
struct HostSession
{
    HostSession()
        : factory (PluginModule::getShared().createFactory())
    {
        if (auto factory3 = factory.query<Steinberg::IPluginFactory3>())
            factory3->setHostContext (host.get());
    }

    std::unique_ptr<PluginInstance> createInstance() const
    {
        return std::make_unique<PluginInstance> (*factory, *host);
    }

    ComPtr<HostApplication> host = makeHostObject<HostApplication>();
    ComPtr<Steinberg::IPluginFactory> factory;
};
