#pragma once

#include "ComPtr.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

/** Reference counting and queryInterface for the host's own objects.

    The objects are created with a count of one and delete themselves when the
    last reference goes, so the plug-in may keep them as long as it likes.
*/
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
    virtual ~HostObject() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** result) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        *result = nullptr;

        const auto offer = [&] (auto* candidate, const Steinberg::TUID candidateId)
        {
            if (*result == nullptr && iidEqual (interfaceId, candidateId))
                *result = candidate;
        };

        offer (static_cast<Steinberg::FUnknown*> (static_cast<FirstInterface*> (this)), Steinberg::FUnknown::iid);
        (offer (static_cast<Interfaces*> (this), Interfaces::iid), ...);

        if (*result == nullptr)
            return Steinberg::kNoInterface;

        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override
    {
        return ++referenceCount;
    }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto remaining = --referenceCount;

        if (remaining == 0)
            delete this;

        return remaining;
    }

private:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    std::atomic<Steinberg::uint32> referenceCount { 1 };
};

/** Creates a host object and wraps its first reference. */
template <typename ObjectType, typename... Args>
ComPtr<ObjectType> makeHostObject (Args&&... args)
{
    return ComPtr<ObjectType> (new ObjectType (std::forward<Args> (args)...));
}

//==============================================================================
/** The host context given to the factory, the component and the controller.

    It offers no run loop, so the plug-in's framework services its messages on a
    thread of its own, as it does in hosts that attach no run loop before a view opens.
*/
class HostApplication final : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID classId, Steinberg::TUID interfaceId, void** result) override;
};

//==============================================================================
/** Records what the controller reports back; the calls may come from any thread. */
class ComponentHandler final : public HostObject<Steinberg::Vst::IComponentHandler>
{
public:
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    /** Every flag combination passed to restartComponent so far. */
    std::vector<Steinberg::int32> getRestartRequests() const;

private:
    mutable std::mutex lock;
    std::vector<Steinberg::int32> restartRequests;
};

//==============================================================================
/** A growable in-memory stream, the way hosts hand state to and from a plug-in. */
class MemoryStream final : public HostObject<Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<std::uint8_t> initialData);

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 position, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* position) override;
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    const std::vector<std::uint8_t>& getData() const noexcept  { return data; }

private:
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
};

//==============================================================================
/** The changes of one parameter within one block. */
class ParamValueQueue final : public HostObject<Steinberg::Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

private:
    struct Point
    {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::Vst::ParamID parameterId;
    std::vector<Point> points;
};

/** The parameter changes of one block, given to the processor in ProcessData. */
class ParameterChanges final : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

    /** Adds one point at the start of the block. */
    void set (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalisedValue);

    void clear();

private:
    std::vector<ComPtr<ParamValueQueue>> queues;
};
