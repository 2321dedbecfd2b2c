#pragma once

#include "HostObjects.h"
#include "StateBlock.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <string>
#include <vector>

/** One plug-in instance as a host sets it up: a component from the audio module
    class, initialised with the host context; a controller from the class that the
    component names, initialised and given a component handler; the two connected
    to each other; and the component's state handed to the controller. The
    destructor undoes all of it in the reverse order.
*/
class PluginInstance
{
public:
    using Channels = std::vector<std::vector<float>>;

    PluginInstance (Steinberg::IPluginFactory& factory, HostApplication& host);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    /** Empty if every step of the set-up succeeded, else what failed first. */
    const std::string& getProblem() const noexcept  { return problem; }

    Steinberg::Vst::IComponent& getComponent() const          { return *component; }
    Steinberg::Vst::IAudioProcessor& getProcessor() const     { return *processor; }
    Steinberg::Vst::IEditController& getController() const    { return *controller; }
    const ComponentHandler& getHandler() const                { return *handler; }

    template <typename Interface>
    ComPtr<Interface> queryComponent() const                  { return component.template query<Interface>(); }

    template <typename Interface>
    ComPtr<Interface> queryController() const                 { return controller.template query<Interface>(); }

    /** The component's state, as a host stores it. */
    Bytes getState() const;

    /** Restores the component from the bytes and then tells the controller, as a host
        does when it loads a project; returns what the component's setState said.
    */
    Steinberg::tresult restoreState (const Bytes& state);

    /** Hands the component's current state to the controller. */
    Steinberg::tresult synchroniseController();

    //==============================================================================
    /** Sets the bus layout, prepares for processing at this rate and in this mode
        (realtime, or offline as a host's bounce) and activates.
    */
    Steinberg::tresult startProcessing (double sampleRate, Steinberg::int32 maxBlockSize,
                                        Steinberg::Vst::SpeakerArrangement arrangement,
                                        Steinberg::int32 processMode = Steinberg::Vst::kRealtime);

    /** The mode that the next process calls announce, as a host may change it
        between blocks without a new setupProcessing.
    */
    void setProcessMode (Steinberg::int32 newMode) noexcept { processMode = newMode; }

    /** Stops processing and deactivates; done by the destructor if still running. */
    void stopProcessing();

    /** Processes one block of 32-bit audio; the output gets the input's shape. */
    Steinberg::tresult process (const Channels& input, Channels& output, ParameterChanges* changes = nullptr);

    /** A call with no audio that only delivers parameter changes. */
    Steinberg::tresult flushParameters (ParameterChanges& changes);

private:
    ComPtr<Steinberg::Vst::IComponent> component;
    ComPtr<Steinberg::Vst::IAudioProcessor> processor;
    ComPtr<Steinberg::Vst::IEditController> controller;
    ComPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    ComPtr<ComponentHandler> handler = makeHostObject<ComponentHandler>();
    ComPtr<ParameterChanges> outputChanges = makeHostObject<ParameterChanges>();

    bool componentInitialised = false, controllerInitialised = false, connected = false, processing = false;
    Steinberg::Vst::ProcessContext processContext {};
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    std::string problem;

    bool setUp (Steinberg::IPluginFactory& factory, HostApplication& host);
    bool fail (const std::string& what);
};
