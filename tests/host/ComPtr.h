#pragma once

#include "pluginterfaces/base/funknown.h"

#include <utility>

/** Holds one reference to a VST3 object and gives it back with release().

    Constructing from a raw pointer takes over a reference the caller already owns
    (what createInstance, queryInterface and GetPluginFactory hand out).
*/
template <typename Interface>
class ComPtr
{
public:
    ComPtr() = default;

    explicit ComPtr (Interface* ownedReference) noexcept
        : object (ownedReference)
    {
    }

    ComPtr (const ComPtr& other) noexcept
        : object (other.object)
    {
        if (object != nullptr)
            object->addRef();
    }

    ComPtr (ComPtr&& other) noexcept
        : object (std::exchange (other.object, nullptr))
    {
    }

    ComPtr& operator= (ComPtr other) noexcept
    {
        std::swap (object, other.object);
        return *this;
    }

    ~ComPtr()
    {
        reset();
    }

    void reset() noexcept
    {
        if (auto* old = std::exchange (object, nullptr))
            old->release();
    }

    Interface* get() const noexcept          { return object; }
    Interface* operator->() const noexcept   { return object; }
    Interface& operator*() const noexcept    { return *object; }
    explicit operator bool() const noexcept  { return object != nullptr; }

    /** Asks the object for another of its interfaces; empty if it has none. */
    template <typename Other>
    ComPtr<Other> query() const
    {
        void* result = nullptr;

        if (object != nullptr && object->queryInterface (Other::iid, &result) == Steinberg::kResultOk)
            return ComPtr<Other> (static_cast<Other*> (result));

        return {};
    }

private:
    Interface* object = nullptr;
};
