#include "JobRunner.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace JobRunner
{
namespace
{
    /** One job thread, or the calling thread when it renders alone. */
    struct JobThread
    {
        JobThread (const juce::File& bundle, MessageThreadCalls& calls) : host (bundle, calls) {}

        JobHost host;
        std::atomic<double> fraction { 0.0 }; // of the file under way
        std::thread thread;
    };

    class Runner
    {
    public:
        Runner (const JobList& jobsToRun,
                const juce::File& bundleToUse,
                int numThreadsToUse,
                const std::function<void (Outcome&)>& onCommittedToCall,
                const std::function<void (const Outcome&)>& onFinishedToCall,
                const std::function<void (int, double)>& onProgressToCall)
            : jobs (jobsToRun), bundle (bundleToUse), numThreads (std::max (1, numThreadsToUse)), onCommitted (onCommittedToCall), onFinished (onFinishedToCall), onProgress (onProgressToCall), order (makeOrder (jobs))
        {
        }

        void run()
        {
            for (int i = 0; i < numThreads; ++i)
                threads.push_back (std::make_unique<JobThread> (bundle, calls));

            if (numThreads == 1)
                renderJobs (*threads.front());
            else
                renderOnThreads();

            // The instances are released here, on the message thread.
            threads.clear();
        }

    private:
        void renderOnThreads()
        {
            for (auto& jobThread : threads)
                jobThread->thread = std::thread ([this, raw = jobThread.get()]
                                                 { renderJobs (*raw); });

            // Serve the job threads until the last job has been heard of; without news,
            // redraw the progress now and then.
            while (numDone < order.size())
                if (! calls.serve (std::chrono::milliseconds (100)))
                    onProgress ((int) numDone, getUnderWay());

            for (auto& jobThread : threads)
                jobThread->thread.join();
        }

        /** Takes job after job until none is left. */
        void renderJobs (JobThread& jobThread)
        {
            for (auto next = nextJob++; next < order.size(); next = nextJob++)
            {
                auto outcome = renderOne (order[next], jobThread);
                jobThread.fraction.store (0.0);

                if (numThreads == 1)
                {
                    finish (outcome);
                }
                else
                {
                    waitForRoom();
                    calls.post ([this, finished = std::move (outcome)]
                                {
                                    finish (finished);
                                    leaveRoom(); });
                }
            }
        }

        Outcome renderOne (size_t index, JobThread& jobThread)
        {
            Outcome outcome { index, false, {}, {}, {}, juce::Result::ok() };
            auto render = JobRender::open (jobs.at (index), outcome.error);

            if (render == nullptr)
                return outcome;

            outcome.ok = render->run (
                jobThread.host,
                [this, &jobThread] (juce::int64 done, juce::int64 total)
                {
                jobThread.fraction.store ((double) done / (double) std::max<juce::int64> (1, total));

                // Alone, the calling thread renders, so it draws the progress too.
                if (numThreads == 1)
                    onProgress ((int) numDone, jobThread.fraction.load());
                },
                outcome.error);

            if (outcome.ok)
            {
                outcome.result = render->getResult();
                onCommitted (outcome);
            }

            return outcome;
        }

        /** On the calling thread. */
        void finish (const Outcome& outcome)
        {
            ++numDone;
            onFinished (outcome);
            onProgress ((int) numDone, getUnderWay());
        }

        /** Job threads that run ahead of the message thread wait here, so that the
            outcomes it has not heard of yet, each with its measured responses, do not
            pile up in memory while it is busy with earlier ones.
        */
        void waitForRoom()
        {
            std::unique_lock<std::mutex> lock (pendingMutex);
            roomLeft.wait (lock, [this]
                           { return numPending < maxPending(); });
            ++numPending;
        }

        /** On the calling thread, once an outcome has been heard of. */
        void leaveRoom()
        {
            {
                const std::lock_guard<std::mutex> lock (pendingMutex);
                --numPending;
            }

            roomLeft.notify_one();
        }

        size_t maxPending() const { return 2 * (size_t) numThreads; }

        double getUnderWay() const
        {
            double underWay = 0.0;

            for (const auto& jobThread : threads)
                underWay += jobThread->fraction.load();

            return underWay;
        }

        const JobList& jobs;
        const juce::File& bundle;
        const int numThreads;
        const std::function<void (Outcome&)>& onCommitted;
        const std::function<void (const Outcome&)>& onFinished;
        const std::function<void (int, double)>& onProgress;
        const std::vector<size_t> order;

        MessageThreadCalls calls;
        std::atomic<size_t> nextJob { 0 };
        size_t numDone = 0; // on the calling thread
        std::mutex pendingMutex;
        std::condition_variable roomLeft;
        size_t numPending = 0; // outcomes posted and not yet heard of
        std::vector<std::unique_ptr<JobThread>> threads; // after the calls, which their instances use
    };
} // namespace

std::vector<size_t> makeOrder (const JobList& jobs)
{
    std::vector<size_t> order;

    for (size_t i = 0; i < jobs.size(); ++i)
        if (! jobs.groupingOf (i).upToDate)
            order.push_back (i);

    std::stable_sort (order.begin(), order.end(), [&jobs] (size_t a, size_t b)
                      {
                          const auto x = jobs.groupingOf (a);
                          const auto y = jobs.groupingOf (b);
                          return std::tie (x.setIndex, x.sampleRate, x.numChannels) < std::tie (y.setIndex, y.sampleRate, y.numChannels); });
    return order;
}

void run (const JobList& jobs,
          const juce::File& bundle,
          int numThreads,
          const std::function<void (Outcome&)>& onCommitted,
          const std::function<void (const Outcome&)>& onFinished,
          const std::function<void (int, double)>& onProgress)
{
    Runner (jobs, bundle, numThreads, onCommitted, onFinished, onProgress).run();
}
} // namespace JobRunner
