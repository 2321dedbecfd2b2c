#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** Wait-free hand-off of finished impulse responses from one producer thread (the
    designer) to one consumer thread (the audio thread).

    One atomic slot names the newest waiting response. The buffers live in a small
    fixed set of holders, so the consumer never allocates or frees: it moves the
    samples out and marks the holder free again. A response that is replaced before
    it was taken is released by the producer, on the producer's thread.

    Three holders are enough: at any moment at most one is waiting in the slot and
    at most one is being emptied by the consumer, which leaves one for the producer.
*/
class ResponseHandOff
{
public:
    ResponseHandOff() = default;

    /** Producer: makes a response available; never blocks. Returns true if it
        replaced (and released) one that had not been taken yet.
    */
    bool publish (juce::AudioBuffer<float>&& response, double sampleRate)
    {
        auto& holder = holders[(size_t) findFreeHolder()];
        holder.response = std::move (response);
        holder.sampleRate = sampleRate;
        holder.inUse.store (true, std::memory_order_relaxed);

        const auto replaced = waiting.exchange (indexOf (holder), std::memory_order_acq_rel);

        if (replaced == none)
            return false;

        release (holders[(size_t) replaced]);
        return true;
    }

    /** Consumer: if a response is waiting, calls load (juce::AudioBuffer<float>&&, double)
        with it and returns true. Neither allocates nor frees.
    */
    template <typename LoadFunction>
    bool take (LoadFunction&& load)
    {
        const auto index = waiting.exchange (none, std::memory_order_acq_rel);

        if (index == none)
            return false;

        auto& holder = holders[(size_t) index];
        load (std::move (holder.response), holder.sampleRate);
        holder.inUse.store (false, std::memory_order_release);
        return true;
    }

    /** True while a published response has not been taken yet. */
    bool hasWaitingResponse() const noexcept { return waiting.load (std::memory_order_acquire) != none; }

private:
    struct Holder
    {
        juce::AudioBuffer<float> response;
        double sampleRate = 0.0;
        std::atomic<bool> inUse { false };
    };

    static constexpr int none = -1;

    int indexOf (const Holder& holder) const noexcept { return (int) (&holder - holders.data()); }

    int findFreeHolder() const noexcept
    {
        for (const auto& holder : holders)
            if (! holder.inUse.load (std::memory_order_acquire))
                return indexOf (holder);

        jassertfalse; // cannot happen with a single producer and a single consumer
        return 0;
    }

    static void release (Holder& holder)
    {
        holder.response = {};
        holder.inUse.store (false, std::memory_order_release);
    }

    std::array<Holder, 3> holders;
    std::atomic<int> waiting { none };

    JUCE_DECLARE_NON_COPYABLE (ResponseHandOff)
};
