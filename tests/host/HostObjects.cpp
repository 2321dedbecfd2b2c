/*
 * Plays the host's side of the plug-in interfaces with just enough behaviour for tests.
 * ParameterChanges::set finds or makes the queue of a parameter and appends a point, and a reader
 * then walks the same queues by index. MemoryStream shares one position between reads and writes,
 * so a caller must seek back before reading what it wrote through the stream. Only
 * ComponentHandler takes a lock; changes to a stream, queue or change list must not overlap other
 * calls on it.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char text[] = "Mistwright host tests";

    // sizeof counts the terminator, so 22 units are copied for 21 characters, well within
    // String128. The text is ASCII, so widening each char gives valid UTF-16.
    for (std::size_t i = 0; i < sizeof (text); ++i)
        name[i] = static_cast<Vst::TChar> (text[i]);

    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** result)
{
    // The component and controller are connected directly, so no messages are needed.
    *result = nullptr;
    return kResultFalse;
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID)                      { return kResultOk; }
tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID, Vst::ParamValue)   { return kResultOk; }
tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID)                        { return kResultOk; }

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    const std::lock_guard<std::mutex> guard (lock);
    restartRequests.push_back (flags);
    return kResultOk;
}

std::vector<int32> ComponentHandler::getRestartRequests() const
{
    // The copy is made while the lock is held, so a later restartComponent cannot disturb the list
    // the caller gets.
    const std::lock_guard<std::mutex> guard (lock);
    return restartRequests;
}

//==============================================================================
MemoryStream::MemoryStream (std::vector<std::uint8_t> initialData)
    : data (std::move (initialData))
{
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // A position past the end, after a seek or a shrink, counts as nothing left; the plain
    // difference would wrap. With 10 bytes and position 8, a request for 4 reads 2 and still
    // succeeds.
    const auto available = data.size() - std::min (position, data.size());
    const auto count = std::min (available, static_cast<std::size_t> (numBytes));

    if (count > 0)
        std::memcpy (buffer, data.data() + position, count);

    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (count);

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    const auto count = static_cast<std::size_t> (numBytes);

    // Grows only when needed, so writing inside existing data keeps the tail. From a position past
    // the end the gap is filled with zeros: 4 bytes at position 6 of an empty stream make 10, the
    // first six zero.
    if (data.size() < position + count)
        data.resize (position + count);

    if (count > 0)
        std::memcpy (data.data() + position, buffer, count);

    position += count;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 offset, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? int64 { 0 }
                    : mode == kIBSeekCur ? static_cast<int64> (position)
                    : mode == kIBSeekEnd ? static_cast<int64> (data.size())
                                         : int64 { -1 };

    // Refuses an unknown mode and a target before the start, leaving the position unchanged. A
    // target past the end is accepted, and the data grows only at a later write.
    if (base < 0 || base + offset < 0)
        return kInvalidArgument;

    position = static_cast<std::size_t> (base + offset);

    if (result != nullptr)
        *result = static_cast<int64> (position);

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* result)
{
    if (result == nullptr)
        return kInvalidArgument;

    *result = static_cast<int64> (position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
{
    size = static_cast<int64> (data.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;

    data.resize (static_cast<std::size_t> (size));
    return kResultOk;
}

//==============================================================================
ParamValueQueue::ParamValueQueue (Vst::ParamID id)
    : parameterId (id)
{
}

Vst::ParamID PLUGIN_API ParamValueQueue::getParameterId()
{
    return parameterId;
}

int32 PLUGIN_API ParamValueQueue::getPointCount()
{
    return static_cast<int32> (points.size());
}

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t> (index) >= points.size())
        return kInvalidArgument;

    sampleOffset = points[static_cast<std::size_t> (index)].sampleOffset;
    value = points[static_cast<std::size_t> (index)].value;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Taken before the push, so it is the index of the new point. Points stay in call order and
    // are not sorted by offset.
    index = static_cast<int32> (points.size());
    points.push_back ({ sampleOffset, value });
    return kResultTrue;
}

//==============================================================================
int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32> (queues.size());
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || static_cast<std::size_t> (index) >= queues.size())
        return nullptr;

    return queues[static_cast<std::size_t> (index)].get();
}

// Keeps one queue per parameter: a known ID gets its present queue. The pointer is borrowed from
// queues, so a caller needs a reference of its own to use it after clear.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (std::size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = static_cast<int32> (i);
            return queues[i].get();
        }
    }

    index = static_cast<int32> (queues.size());
    queues.push_back (makeHostObject<ParamValueQueue> (id));
    return queues.back().get();
}

void ParameterChanges::set (Vst::ParamID id, Vst::ParamValue normalisedValue)
{
    int32 queueIndex = 0, pointIndex = 0;
    // Setting the same ID twice before clear gives one queue with two points at offset 0, in call
    // order.
    addParameterData (id, queueIndex)->addPoint (0, normalisedValue, pointIndex);
}

void ParameterChanges::clear()
{
    queues.clear();
}
