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

    /** Starts jobs while threads are free, collects them as they finish, and hands
        their hosts back to the pool; everything but the rendering itself happens on
        the message thread.
    */
    class Runner
    {
    public:
        Runner (const std::vector<RenderJob>& jobsToRun,
                const juce::File& bundleToUse,
                int numThreadsToUse,
                const std::function<void (const Outcome&)>& onFinishedToCall,
                const std::function<void (int, double)>& onProgressToCall)
            : jobs (jobsToRun), bundle (bundleToUse), numThreads (numThreadsToUse), onFinished (onFinishedToCall), onProgress (onProgressToCall), order (jobs.size())
        {
            // Jobs with the same values run one after another, so that an instance checked
            // for them renders file after file without being prepared again.
            std::iota (order.begin(), order.end(), size_t {});
            std::stable_sort (order.begin(), order.end(), [this] (size_t a, size_t b)
                              { return jobs[a].setIndex < jobs[b].setIndex; });
        }

        void run()
        {
            while (next < jobs.size() || ! running.empty())
            {
                startJobs();

                if (running.empty())
                    continue;

                auto finished = waitForFinished();
                double underWay = 0.0;

                for (const auto& slot : running)
                    underWay += slot->fraction.load();

                for (auto& slot : finished)
                    finish (*slot, underWay);

                if (finished.empty())
                    onProgress (numDone, underWay);
            }
        }

    private:
        /** Loading happens here, on the message thread. */
        void startJobs()
        {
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
                running.push_back (std::move (slot));

                if (numThreads == 1)
                {
                    renderHere (*raw);
                    break;
                }

                renderOnThread (*raw);
            }
        }

        /** One job at a time: rendered where it was started, so that the instance
            stays on one thread and its state in that core's caches.
        */
        void renderHere (Slot& slot)
        {
            juce::String renderError;
            slot.ok = slot.render->run ([this] (juce::int64 done, juce::int64 total)
                                        { onProgress (numDone, (double) done / (double) std::max<juce::int64> (1, total)); },
                                        renderError);
            slot.error = renderError;
            slot.done = true;
        }

        void renderOnThread (Slot& slot)
        {
            auto* raw = &slot;
            slot.thread = std::thread ([this, raw]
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
        }

        /** Woken by a finished job, or after a while to redraw the progress. */
        std::vector<std::unique_ptr<Slot>> waitForFinished()
        {
            std::vector<std::unique_ptr<Slot>> finished;
            std::unique_lock<std::mutex> lock (mutex);

            changed.wait_for (lock, std::chrono::milliseconds (100), [this]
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

            return finished;
        }

        void finish (Slot& slot, double underWay)
        {
            if (slot.thread.joinable())
                slot.thread.join();

            ++numDone;
            onFinished ({ slot.jobIndex, slot.ok, slot.error, slot.render->getResult() });

            // A host that rendered a whole file goes back to the pool, the oldest
            // leaving when it holds more than there are threads; the plug-in is
            // released here, on the message thread.
            if (slot.ok)
                pool.push_back (slot.render->takeHost());

            if ((int) pool.size() > numThreads)
                pool.erase (pool.begin());

            slot.render.reset();
            onProgress (numDone, underWay);
        }

        const std::vector<RenderJob>& jobs;
        const juce::File& bundle;
        const int numThreads;
        const std::function<void (const Outcome&)>& onFinished;
        const std::function<void (int, double)>& onProgress;

        std::vector<size_t> order;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::unique_ptr<Slot>> running;
        size_t next = 0;
        int numDone = 0;
        JobRender::HostPool pool;
    };
} // namespace

void run (const std::vector<RenderJob>& jobs,
          const juce::File& bundle,
          int numThreads,
          const std::function<void (const Outcome&)>& onFinished,
          const std::function<void (int, double)>& onProgress)
{
    Runner (jobs, bundle, numThreads, onFinished, onProgress).run();
}
} // namespace JobRunner
