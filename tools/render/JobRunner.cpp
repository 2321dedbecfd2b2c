#include "JobRunner.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

namespace JobRunner
{
namespace
{
    struct Slot
    {
        size_t jobIndex = 0;
        std::unique_ptr<JobRender> render;
        std::thread thread;
        std::atomic<double> fraction { 0.0 };
        bool ok = false, done = false;
        juce::String error;
    };
} // namespace

void run (const std::vector<RenderJob>& jobs,
          const juce::File& bundle,
          int numThreads,
          const std::function<void (const Outcome&)>& onFinished,
          const std::function<void (int, double)>& onProgress)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Slot>> running;
    size_t next = 0;
    int numDone = 0;
    JobRender::HostPool pool;

    // Jobs with the same values run one after another, so that an instance checked
    // for them renders file after file without being prepared again.
    std::vector<size_t> order (jobs.size());
    std::iota (order.begin(), order.end(), size_t {});
    std::stable_sort (order.begin(), order.end(), [&jobs] (size_t a, size_t b)
                      { return jobs[a].setIndex < jobs[b].setIndex; });

    while (next < jobs.size() || ! running.empty())
    {
        // Start jobs while threads are free; loading happens here, on the message thread.
        while (next < jobs.size() && (int) running.size() < numThreads)
        {
            const auto index = order[next++];
            juce::String error;
            auto render = JobRender::start (jobs[index], bundle, pool, error);

            if (render == nullptr)
            {
                ++numDone;
                onFinished ({ index, false, error, {} });
                onProgress (numDone, 0.0);
                continue;
            }

            auto slot = std::make_unique<Slot>();
            slot->jobIndex = index;
            slot->render = std::move (render);
            auto* raw = slot.get();

            if (numThreads == 1)
            {
                // One job at a time: rendered here, where it was started, so that the
                // instance stays on one thread and its state in that core's caches.
                juce::String renderError;
                raw->ok = raw->render->run ([&] (juce::int64 done, juce::int64 total)
                                            { onProgress (numDone, (double) done / (double) std::max<juce::int64> (1, total)); },
                                            renderError);
                raw->error = renderError;
                raw->done = true;
                running.push_back (std::move (slot));
                break;
            }

            slot->thread = std::thread ([raw, &mutex, &changed]
                                        {
                                            juce::String threadError;
                                            const auto ok = raw->render->run ([raw] (juce::int64 done, juce::int64 total)
                                                                              { raw->fraction.store ((double) done / (double) std::max<juce::int64> (1, total)); },
                                                                              threadError);
                                            const std::lock_guard<std::mutex> lock (mutex);
                                            raw->ok = ok;
                                            raw->error = threadError;
                                            raw->done = true;
                                            changed.notify_all(); });

            running.push_back (std::move (slot));
        }

        if (running.empty())
            continue;

        std::vector<std::unique_ptr<Slot>> finished;

        {
            std::unique_lock<std::mutex> lock (mutex);

            // Woken by a finished job, or after a while to redraw the progress.
            changed.wait_for (lock, std::chrono::milliseconds (100), [&running]
                              { return std::any_of (running.begin(), running.end(), [] (const auto& slot)
                                                    { return slot->done; }); });

            for (auto it = running.begin(); it != running.end();)
            {
                if ((*it)->done)
                {
                    finished.push_back (std::move (*it));
                    it = running.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        double underWay = 0.0;

        for (const auto& slot : running)
            underWay += slot->fraction.load();

        for (auto& slot : finished)
        {
            if (slot->thread.joinable())
                slot->thread.join();

            ++numDone;
            onFinished ({ slot->jobIndex, slot->ok, slot->error, slot->render->getResult() });
            // A host that rendered a whole file goes back to the pool, the oldest
            // leaving when it holds more than there are threads; the plug-in is
            // released here, on the message thread.
            if (slot->ok)
                pool.push_back (slot->render->takeHost());

            if ((int) pool.size() > numThreads)
                pool.erase (pool.begin());

            slot->render.reset();
            onProgress (numDone, underWay);
        }

        if (finished.empty())
            onProgress (numDone, underWay);
    }
}
} // namespace JobRunner
