#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through CTest, with
# FFTW as the FFT back end and again with JUCE's own, and the Slurm array job of
# docs/batch.md on a three-node cluster that loses a node; then the Windows x64 module's
# tests under Wine; then the release files' tests; then the tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, and a
# minute of fuzzing of the saved-state reader and the renderer's file reading.
set -euo pipefail

# Prints how long each stage took: the whole command must fit CI's time budget.
stage() { local start=$SECONDS; "$@"; echo "stage: $((SECONDS - start)) s for $*"; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
# Release builds carry line tables: without this, ccache keeps a build folder's
# objects to that folder, and every clone and configuration compiles JUCE again.
export CCACHE_NOHASHDIR=1
# Two tests at a time in every stage, on every machine, so that what runs beside what
# is the same everywhere; a test that must run alone says so where it is declared
# (RUN_SERIAL or RESOURCE_LOCK).
runTests=(ctest --output-on-failure --no-tests=error -j2)

stage cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
stage cmake --build "$build"

# Editor tests need a display; Xvfb provides one on headless machines. Without
# -noreset the server resets whenever its last client leaves, which test processes
# do all the time, and one that connects meanwhile is refused or dies of SIGPIPE.
onDisplay=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
cd "$build"
stage "${onDisplay[@]}" "${runTests[@]}"

# The Slurm array job of docs/batch.md on a three-node cluster of the test's own,
# one node killed halfway through a task, against the unsharded job; the cluster
# and everything it started are stopped however it ends.
stage "$root/tests/slurm/node-loss-test.sh" "$build"

# The same tests with JUCE's own FFT, the back end of builds without FFTW. Only
# JUCE's juce_dsp.cpp and the tests differ, so the cache serves everything else.
nofftw="$root/build/nofftw"
stage cmake -S "$root" -B "$nofftw" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMISTWRIGHT_USE_FFTW=OFF -DMISTWRIGHT_BUILD_TOOLS=OFF -DMISTWRIGHT_BUILD_TESTS=ON
stage cmake --build "$nofftw"
cd "$nofftw"
stage "${onDisplay[@]}" "${runTests[@]}"

# The Windows x64 module, its tests and its benchmark; the tests run under Wine
# through CTest (the toolchain file makes scripts/wine-run.sh the emulator, with a
# Wine prefix inside the build folder). The Wine server that the build's test
# discovery started is stopped, and a new one started on the virtual display before
# the first test. Not run there: two tests that find the worker thread by its name
# (JUCE names threads on Windows only in debug builds with MSVC).
windows="$root/build/windows"
stage cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x64.cmake"
stage cmake --build "$windows"
wine="$root/scripts/wine-run.sh"
"$wine" "$windows/wine" --stop
cd "$windows"
stage "${onDisplay[@]}" sh -c '"$0" "$1" --start && exec ctest --output-on-failure --no-tests=error --timeout 300 -j2 -E "$2"' \
    "$wine" "$windows/wine" \
    '^(Processor\.StartsOneWorkerAtTheFirstPrepareAndKeepsIt|AbsorptionFilter\.DestroyingARunningFilterStopsItsWorker)$'
"$wine" "$windows/wine" --stop

# The release files, made twice from the same builds to show they come out the same,
# then checked as users get them: the Debian package unpacked, the installer run
# under Wine, checksums and versions (tests/packaging).
stage "$root/packaging/build-dist.sh" "$root/dist"
stage "$root/packaging/build-dist.sh" "$root/build/dist-again"
packaging="$root/build/packaging"
stage cmake -S "$root/tests/packaging" -B "$packaging" -DMISTWRIGHT_ROOT="$root" \
    -DMISTWRIGHT_DIST="$root/dist" -DMISTWRIGHT_DIST_AGAIN="$root/build/dist-again"
cd "$packaging"
stage "${onDisplay[@]}" "${runTests[@]}"

# Sanitizer builds, each in its own folder, without the tools but the renderer and
# without the real-time tests (whose malloc replacement conflicts with the
# sanitizers'). The renderer's tests start the instrumented program, which hosts the
# instrumented plug-in and inherits these options. Every report is fatal;
# tests/sanitizers/ holds the suppressions, each with its reason.
sanitizers="$root/tests/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers/tsan.supp"
sanitized=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMISTWRIGHT_BUILD_TOOLS=OFF)

asan="$root/build/asan"
stage cmake -S "$root" -B "$asan" "${sanitized[@]}" -DMISTWRIGHT_BUILD_RENDERER=ON -DMISTWRIGHT_SANITIZE=address
stage cmake --build "$asan"
cd "$asan"
stage "${onDisplay[@]}" "${runTests[@]}"

# The tests that run threads against each other: the worker's start and stop, the
# hand-off, prepare during a design, editors beside audio, end to end, churn, load,
# FFTs made and used on several threads at once, and the renderer's jobs on several
# threads with their progress and interruption, and its planning, which reads the
# inputs of a tree and the records of an update on several threads.
tsan="$root/build/tsan"
stage cmake -S "$root" -B "$tsan" "${sanitized[@]}" -DMISTWRIGHT_BUILD_RENDERER=ON -DMISTWRIGHT_SANITIZE=thread
stage cmake --build "$tsan" --target MistwrightTests MistwrightRenderTests
cd "$tsan"
stage "${onDisplay[@]}" "${runTests[@]}" \
    -R '^(AbsorptionFilter|Processor|HandOff|EndToEnd|Churn|Concurrency|InterruptCleanup)\.|^FftBackend\.FftsAndConvolutions'
# JUCE's message-thread lock leaves a mutex held for every instance the renderer
# creates there (tests/sanitizers/tsan.supp); the deadlock detector counts them and
# stops at 64, so these runs go without it, races are still checked.
TSAN_OPTIONS="$TSAN_OPTIONS:detect_deadlocks=0" \
    stage "${onDisplay[@]}" "${runTests[@]}" \
    -R '^RenderJobs\.(ParallelJobs|AnInstanceKept|AMixedFolder|ProgressShows|AnInterrupted)|^RenderOutput\.AnInterrupted|^RenderTrees\.|^RenderUpdate\.(AnUnchanged|RendersExactly)'

# libFuzzer needs clang. Three fuzzers, 20 s each: the saved-state reader, the
# renderer's audio file reading and its automation files. New inputs go to a
# scratch folder beside the committed seeds; a finding is written there too, and
# its path printed. Longer runs: docs/reliability.md.
fuzz="$root/build/fuzz"
CC=clang CXX=clang++ stage cmake -S "$root" -B "$fuzz" "${sanitized[@]}" -DMISTWRIGHT_SANITIZE=fuzzer
stage cmake --build "$fuzz" --target MistwrightStateFuzzer MistwrightAudioFileFuzzer MistwrightAutomationFuzzer
for target in State:corpus AudioFile:corpus-audio Automation:corpus-automation; do
    findings=$(mktemp -d)
    stage "$fuzz/tests/fuzz/Mistwright${target%%:*}Fuzzer" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" "$findings" "$root/tests/fuzz/${target#*:}"
    rm -rf "$findings"
done
