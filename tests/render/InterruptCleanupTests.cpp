#include "files/InterruptCleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// An interruption can come while jobs track and untrack their temporary files on
// other threads. The handler must delete exactly the files tracked at that moment:
// never a file whose slot is being reused for another name (under ThreadSanitizer
// this test also shows that no path is read while it is rewritten).
TEST (InterruptCleanup, RemovingTrackedFilesWhileSlotsAreReusedDeletesOnlyTrackedFiles)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());

    // Names of different lengths, so that a slot's path is rewritten with a
    // shorter and a longer one in turn.
    const juce::File tracked[] = { folder.getChildFile ("a.wav.part"),
                                   folder.getChildFile ("a-much-longer-name-for-the-second-output.wav.part") };
    const auto untouched = folder.getChildFile ("existing-output.wav");
    ASSERT_TRUE (untouched.replaceWithText ("keep"));

    std::atomic<bool> stop { false }, failed { false };
    std::atomic<int> cycles { 0 };

    std::thread job ([&]
                     {
                         for (int i = 0; ! stop.load(); ++i)
                         {
                             const auto& file = tracked[i % 2];
                             if (! InterruptCleanup::track (file))
                             {
                                 failed = true;
                                 return;
                             }

                             file.replaceWithText ("partial");
                             InterruptCleanup::untrack (file);
                             file.deleteFile();
                             ++cycles;
                         } });

    for (int scans = 0; (scans < 2000 || cycles.load() < 200) && ! failed.load(); ++scans)
        InterruptCleanup::removeTrackedFiles();

    stop = true;
    job.join();
    EXPECT_FALSE (failed.load()) << "a slot was not given back";

    EXPECT_TRUE (untouched.existsAsFile());
    EXPECT_EQ (untouched.loadFileAsString(), "keep");

    // And what is tracked when the scan comes is deleted.
    ASSERT_TRUE (tracked[0].replaceWithText ("partial"));
    ASSERT_TRUE (InterruptCleanup::track (tracked[0]));
    InterruptCleanup::removeTrackedFiles();
    EXPECT_FALSE (tracked[0].exists());
    InterruptCleanup::untrack (tracked[0]);

    folder.deleteRecursively();
}
