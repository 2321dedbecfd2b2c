/*
 * Takes one plug-in through a VST3 host's life cycle: creation, connection, activation, block
 * processing, state transfer and teardown. The constructor runs the whole set-up and stops at the
 * first step that fails, whose text stays in problem, so callers look at getProblem() before they
 * use the component, processor or controller. Flags record how far set-up and activation came, and
 * the destructor reads them to undo those stages. Audio goes through process() after a successful
 * startProcessing(), which also resets the time line that process() advances.
 */
#include "PluginInstance.h"

#include "PluginFacts.h"

using namespace Steinberg;

namespace
{
// A result of kResultOk with a null object counts as a failure too, so callers have one thing to
// test: an empty pointer.
template <typename Interface>
ComPtr<Interface> createFromClass (IPluginFactory& factory, const TUID classId)
{
    void* object = nullptr;

    if (factory.createInstance (classId, Interface::iid, &object) == kResultOk && object != nullptr)
        return ComPtr<Interface> (static_cast<Interface*> (object));

    return {};
}
} // namespace

PluginInstance::PluginInstance (IPluginFactory& factory, HostApplication& host)
{
    setUp (factory, host);
}

bool PluginInstance::setUp (IPluginFactory& factory, HostApplication& host)
{
    // The bytes need a named variable because the next call reads them through a pointer. The cast
    // is needed as a TUID parameter is a plain char pointer.
    const auto componentId = PluginFacts::classIdBytes (PluginFacts::componentClassId);
    component = createFromClass<Vst::IComponent> (factory, reinterpret_cast<const char*> (componentId.data()));

    if (! component)
        return fail ("the audio module class gave no IComponent");

    // Set only on kResultOk, since the destructor calls terminate() on just those objects whose
    // initialize() succeeded.
    componentInitialised = component->initialize (&host) == kResultOk;

    if (! componentInitialised)
        return fail ("the component refused initialize");

    processor = component.query<Vst::IAudioProcessor>();

    if (! processor)
        return fail ("the component has no IAudioProcessor");

    // The controller's class ID comes from the component, not from PluginFacts; an ID that the
    // factory does not know fails at the creation below.
    TUID controllerId {};

    if (component->getControllerClassId (controllerId) != kResultOk)
        return fail ("the component names no controller class");

    controller = createFromClass<Vst::IEditController> (factory, controllerId);

    if (! controller)
        return fail ("the controller class gave no IEditController");

    controllerInitialised = controller->initialize (&host) == kResultOk;

    if (! controllerInitialised)
        return fail ("the controller refused initialize");

    controller->setComponentHandler (handler.get());

    componentConnection  = component.query<Vst::IConnectionPoint>();
    controllerConnection = controller.query<Vst::IConnectionPoint>();

    if (! componentConnection || ! controllerConnection)
        return fail ("component or controller is no IConnectionPoint");

    // Each side learns of its peer only through its own connect() call, so both directions are
    // needed.
    connected = componentConnection->connect (controllerConnection.get()) == kResultOk
             && controllerConnection->connect (componentConnection.get()) == kResultOk;

    if (! connected)
        return fail ("connecting component and controller failed");

    // Comes last because it needs both objects initialised. A refusal here leaves the flags set,
    // so the destructor still disconnects and terminates both.
    if (synchroniseController() != kResultOk)
        return fail ("the controller refused the component's state");

    return true;
}

PluginInstance::~PluginInstance()
{
    stopProcessing();

    if (connected)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }

    if (controllerInitialised)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }

    if (componentInitialised)
        component->terminate();

    // Resetting in the destructor's body drops these references before the members handler and
    // outputChanges, which the plug-in was given, are destroyed.
    controllerConnection.reset();
    componentConnection.reset();
    controller.reset();
    processor.reset();
    component.reset();
}

// Keeps the first message only, and returns false so that setUp can report and leave in one
// statement.
bool PluginInstance::fail (const std::string& what)
{
    if (problem.empty())
        problem = what;

    return false;
}

// An empty result stands for a failed getState() as well as for a state of no bytes.
Bytes PluginInstance::getState() const
{
    auto stream = makeHostObject<MemoryStream>();

    if (component->getState (stream.get()) != kResultOk)
        return {};

    return stream->getData();
}

// The controller is updated even when the component refuses the bytes, and its own answer is
// dropped.
tresult PluginInstance::restoreState (const Bytes& state)
{
    auto stream = makeHostObject<MemoryStream> (state);
    const auto result = component->setState (stream.get());
    synchroniseController();
    return result;
}

tresult PluginInstance::synchroniseController()
{
    auto stream = makeHostObject<MemoryStream> (getState());
    return controller->setComponentState (stream.get());
}

//==============================================================================
tresult PluginInstance::startProcessing (double sampleRate, int32 maxBlockSize, Vst::SpeakerArrangement arrangement, int32 mode)
{
    // Bus layout and process setup may change only while the component is inactive, so a running
    // instance is stopped first.
    stopProcessing();

    // setBusArrangements() takes non-const pointers, hence a copy for each direction.
    auto inputArrangement = arrangement, outputArrangement = arrangement;

    if (const auto result = processor->setBusArrangements (&inputArrangement, 1, &outputArrangement, 1); result != kResultTrue)
        return result;

    // Buses stay silent until the host switches them on, whatever their default flag says.
    if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultTrue
         || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultTrue)
        return kResultFalse;

    Vst::ProcessSetup setup {};
    processMode = mode;
    setup.processMode = mode;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;

    // VST3 fixes the order: setupProcessing() while inactive, then setActive(), then
    // setProcessing().
    if (const auto result = processor->setupProcessing (setup); result != kResultOk)
        return result;

    if (const auto result = component->setActive (true); result != kResultOk)
        return result;

    // Reached only after activation succeeded; stopProcessing() does nothing until this is set.
    processing = true;
    processor->setProcessing (true);

    // Clearing the context puts projectTimeSamples back to 0 for the new run.
    processContext = {};
    processContext.sampleRate = sampleRate;
    processContext.state = Vst::ProcessContext::kPlaying;
    return kResultOk;
}

void PluginInstance::stopProcessing()
{
    if (! processing)
        return;

    processor->setProcessing (false);
    component->setActive (false);
    processing = false;
}

// The first channel's length counts for all, so every input channel must have at least that many
// samples. Input and output must be different objects, as the output is overwritten with zeros
// before the plug-in runs.
tresult PluginInstance::process (const Channels& input, Channels& output, ParameterChanges* changes)
{
    const auto numChannels = input.size();
    const auto numSamples = input.empty() ? std::size_t { 0 } : input.front().size();

    output.assign (numChannels, std::vector<float> (numSamples, 0.0f));

    std::vector<float*> inputPointers, outputPointers;

    for (std::size_t channel = 0; channel < numChannels; ++channel)
    {
        // The plug-in must not write into the host's input buffers, so they are
        // handed over as they are; hosts own them and give them as non-const.
        inputPointers.push_back (const_cast<float*> (input[channel].data()));
        outputPointers.push_back (output[channel].data());
    }

    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = static_cast<int32> (numChannels);
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = static_cast<int32> (numChannels);
    outputBus.channelBuffers32 = outputPointers.data();

    // Emptied for each block, so that afterwards it holds only what this block reported.
    outputChanges->clear();

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = static_cast<int32> (numSamples);
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputChanges.get();
    data.processContext = &processContext;

    const auto result = processor->process (data);
    // The position moves on whatever the result was: after three blocks of 512 samples it stands
    // at 1536.
    processContext.projectTimeSamples += static_cast<int64> (numSamples);
    return result;
}

// ProcessData's constructor leaves the sample count, bus counts and buffers at zero, which is how
// VST3 marks a call that carries parameters only.
tresult PluginInstance::flushParameters (ParameterChanges& changes)
{
    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = outputChanges.get();
    return processor->process (data);
}
