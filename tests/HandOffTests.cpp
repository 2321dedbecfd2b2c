#include "ResponseHandOff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
constexpr int responseLength = 64;

/** A response whose samples and sample rate all carry its number, so that a torn or
    mixed-up hand-off shows in any sample.
*/
juce::AudioBuffer<float> makeResponse (int id)
{
    juce::AudioBuffer<float> response (1, responseLength);
    // Floats hold whole numbers exactly up to 2^24, so ids up to 20000 survive the cast back to
    // int.
    juce::FloatVectorOperations::fill (response.getWritePointer (0), (float) id, responseLength);
    return response;
}

double rateOf (int id) { return 1000.0 + id; }

/** Keeps the thread busy for a moment without giving up its core. A yield would
    take as long as the machine's other programs make it: nothing on an idle
    machine, a whole time slice of another program on a busy one, which made this
    test's length a thousand times longer under load.
*/
void keepBusy (int rounds)
{
    volatile int sink = 0;

    for (int i = 0; i < rounds; ++i)
        sink = sink + 1;
}
} // namespace

TEST (HandOff, ANewerResponseReplacesTheWaitingOne)
{
    ResponseHandOff handOff;
    std::vector<int> taken;
    // Returns what handOff.take reports and records the number of the response handed to the
    // callback.
    const auto take = [&]
    { return handOff.take ([&] (juce::AudioBuffer<float>&& response, double)
                           { taken.push_back ((int) response.getSample (0, 0)); }); };

    EXPECT_FALSE (take()) << "nothing published yet";
    EXPECT_FALSE (handOff.publish (makeResponse (1), rateOf (1)));
    EXPECT_TRUE (handOff.publish (makeResponse (2), rateOf (2))) << "1 was still waiting";
    EXPECT_TRUE (handOff.hasWaitingResponse());

    EXPECT_TRUE (take());
    EXPECT_FALSE (take()) << "a response is handed over once";
    EXPECT_FALSE (handOff.hasWaitingResponse());
    EXPECT_FALSE (handOff.publish (makeResponse (3), rateOf (3)));
    EXPECT_TRUE (take());

    // 1 is missing because 2 replaced it before the first successful take.
    EXPECT_EQ (taken, (std::vector<int> { 2, 3 }));
}

TEST (HandOff, UnderStressEveryResponseIsTakenOrReleasedExactlyOnce)
{
    // A producer that outpaces the consumer by far, as a worker designing on every
    // automation step does against a host with large blocks, and one that gives the
    // consumer a chance after every response. With one producer only the latest
    // response can be waiting, so when publish (n) releases one, that one is n - 1:
    // both sides can name every response.
    const struct
    {
        const char* description;
        int producerPausePerPublish, consumerPausePerTake;
    } cases[] = {
        { "consumer far slower than the producer", 0, 5000 },
        { "producer pausing after every response", 60, 0 },
    };

    constexpr int numResponses = 20000;

    for (const auto& c : cases)
    {
        ResponseHandOff handOff;
        std::atomic<bool> producing { true };
        std::vector<int> released, taken;
        released.reserve (numResponses);
        taken.reserve (numResponses);
        int tornResponses = 0;

        std::thread producer ([&]
                              {
                                  for (int id = 1; id <= numResponses; ++id)
                                  {
                                      if (handOff.publish (makeResponse (id), rateOf (id)))
                                          released.push_back (id - 1);

                                      keepBusy (c.producerPausePerPublish);
                                  }

                                  producing = false; });

        std::thread consumer ([&]
                              {
                                  juce::AudioBuffer<float> loaded;

                                  while (producing || handOff.hasWaitingResponse())
                                  {
                                      keepBusy (c.consumerPausePerTake);

                                      handOff.take ([&] (juce::AudioBuffer<float>&& response, double rate)
                                                    {
                                                        loaded = std::move (response);
                                                        const auto id = (int) loaded.getSample (0, 0);
                                                        const auto range = juce::FloatVectorOperations::findMinAndMax (loaded.getReadPointer (0), responseLength);

                                                        if (loaded.getNumSamples() != responseLength || ! juce::exactlyEqual (range.getStart(), range.getEnd()) || ! juce::exactlyEqual (rate, rateOf (id)))
                                                            ++tornResponses;

                                                        taken.push_back (id);
                                                    });
                                  } });

        producer.join();
        consumer.join();

        EXPECT_EQ (tornResponses, 0) << c.description;
        ASSERT_FALSE (taken.empty()) << c.description;
        EXPECT_EQ (taken.back(), numResponses) << c.description << ": the last response must arrive";
        EXPECT_TRUE (std::is_sorted (taken.begin(), taken.end())) << c.description;

        std::vector<int> all (taken);
        all.insert (all.end(), released.begin(), released.end());
        std::sort (all.begin(), all.end());

        std::vector<int> expected (numResponses);
        std::iota (expected.begin(), expected.end(), 1);
        EXPECT_EQ (all, expected) << c.description << ": each response taken or released, once";

        std::cout << c.description << ": " << taken.size() << " taken, " << released.size() << " released" << std::endl;
    }
}
