#!/usr/bin/env bash
# Measures the plug-in with both FFT back ends in one run and prints one side-by-side
# table (Markdown): FFTW (the default build) and JUCE's own fallback FFT.
#
#   tools/benchmark/compare-fft-backends.sh [rounds]             (default: 5 rounds)
#   tools/benchmark/compare-fft-backends.sh --windows [rounds]   the Windows module's code, under Wine
#
# The FFTW side is build/release (what scripts/build.sh makes), or the build folder
# named by MISTWRIGHT_FFTW_BUILD; the fallback side is build/nofftw, configured with
# -DMISTWRIGHT_USE_FFTW=OFF. With --windows they are build/windows and
# build/windows-nofftw, cross-built as the Windows module is, and the benchmark runs
# under Wine. Both binaries run in alternation, one round each at a time, so that both
# see the same load from the rest of the machine; every figure is the median over the
# rounds.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
platform=linux

if [ "${1:-}" = "--windows" ]; then
    platform=windows
    shift
fi

rounds=${1:-5}
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
run=()
program=tools/benchmark/mistwright-benchmark

if [ "$platform" = windows ]; then
    withFftw=${MISTWRIGHT_FFTW_BUILD:-$root/build/windows}
    withoutFftw="$root/build/windows-nofftw"
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x64.cmake")
    run=("$root/scripts/wine-run.sh" "$withFftw/wine")
    program+=.exe
else
    withFftw=${MISTWRIGHT_FFTW_BUILD:-$root/build/release}
    withoutFftw="$root/build/nofftw"
fi

"$root/scripts/setup.sh" >/dev/null

export CCACHE_BASEDIR="$root"
# Release builds carry line tables: without this, ccache keeps a build folder's
# objects to that folder, and every clone and configuration compiles JUCE again.
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$withFftw" "${configure[@]}" >/dev/null
cmake -S "$root" -B "$withoutFftw" "${configure[@]}" -DMISTWRIGHT_USE_FFTW=OFF -DMISTWRIGHT_BUILD_TESTS=OFF -DMISTWRIGHT_BUILD_TOOLS=ON >/dev/null
# Build output goes to stderr: stdout carries the table alone.
cmake --build "$withFftw" --target mistwright-benchmark >&2
cmake --build "$withoutFftw" --target mistwright-benchmark >&2

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

loadBefore=$(cut -d ' ' -f 1-3 /proc/loadavg)

for ((round = 1; round <= rounds; ++round)); do
    for side in fftw fallback; do
        build=$withFftw
        [ "$side" = fftw ] || build=$withoutFftw
        echo "round $round of $rounds: $side" >&2
        # The renderer's loop case runs whole renders: measured on its own (docs/benchmark.md).
        "${run[@]}" "$build/$program" --benchmark_filter=-RenderLoop --benchmark_out="$results/$side-$round.json" \
            --benchmark_out_format=json >/dev/null
    done
done

loadAfter=$(cut -d ' ' -f 1-3 /proc/loadavg)
[ "$platform" = linux ] || "$root/scripts/wine-run.sh" "$withFftw/wine" --stop

python3 - "$results" "$rounds" "$loadBefore" "$loadAfter" "$platform" <<'EOF'
import glob, json, os, statistics, sys

folder, rounds, loadBefore, loadAfter, platform = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]

def load(side):
    runs = {}
    backends = set()
    context = None
    for path in sorted(glob.glob(os.path.join(folder, side + "-*.json"))):
        with open(path) as f:
            data = json.load(f)
        context = data["context"]
        backends.add(context.get("fft_backend", "?"))
        for b in data["benchmarks"]:
            runs.setdefault(b["name"], []).append(b)
    return runs, backends, context

fftw, fftwBackends, context = load("fftw")
fallback, fallbackBackends, _ = load("fallback")

if fftwBackends != {"FFTW"} or fallbackBackends != {"JUCE fallback"}:
    sys.exit(f"unexpected back ends: {fftwBackends} and {fallbackBackends} (is libfftw3-dev installed?)")

def median(runs, name, key):
    values = [r[key] for r in runs[name]]
    if any(r.get("error_occurred") for r in runs[name]):
        sys.exit(f"{name} failed: {runs[name][0].get('error_message')}")
    return statistics.median(values)

# Windows' thread CPU clock advances in steps of 10 ms or more: there the figures are
# wall-clock time, on an otherwise quiet machine close to the CPU time.
timeKey, timeKind = ("real_time", "wall-clock time") if platform == "windows" else ("cpu_time", "CPU time")

def cpuMicroseconds(runs, name):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[runs[name][0]["time_unit"]]
    return median(runs, name, timeKey) * scale

print(f"{'Windows module under Wine' if platform == 'windows' else 'Linux'}: "
      f"medians of {rounds} alternating rounds; {context.get('num_cpus')} CPUs at "
      f"{context.get('mhz_per_cpu')} MHz; load average {loadBefore} before, {loadAfter} after.")
print()
print("Audio thread, prepared for the block size it is called with (48 kHz stereo, 4096 taps). "
      f"µs: {timeKind} per block; RTF: audio seconds per second of that time (higher is better); "
      "÷ bare: plug-in time / bare `juce::dsp::Convolution` time; "
      "engine ÷ model: bare engine time / the time of its unavoidable work (transforms and multiply-adds).")
print()
print("| Block | FFTW µs | FFTW RTF | FFTW ÷ bare | FFTW engine ÷ model | Fallback µs | Fallback RTF | Fallback ÷ bare | Fallback engine ÷ model | FFTW speed-up |")
print("|------:|--------:|---------:|------------:|--------------------:|------------:|-------------:|----------------:|------------------------:|--------------:|")
matched = {}
for block in (32, 64, 128, 256, 512, 1024):
    name = f"ProcessBlock/block:{block}"
    row = []
    for runs in (fftw, fallback):
        us = median(runs, name, "plugin_us")
        row += [us, median(runs, name, "rtf"), median(runs, name, "ratio"), median(runs, name, "bare_per_model")]
    matched[block] = (row[0], row[4])
    print(f"| {block} | {row[0]:.1f} | {row[1]:.0f} | {row[2]:.3f} | {row[3]:.2f} | {row[4]:.1f} | {row[5]:.0f} | {row[6]:.3f} | {row[7]:.2f} | {row[4] / row[0]:.2f}× |")

print()
print("Host prepares for 2048-sample blocks, then calls with small ones. "
      "× matched: cost per block relative to preparing for the block size actually used (table above).")
print()
print("| Block | FFTW µs | FFTW RTF | FFTW × matched | Fallback µs | Fallback RTF | Fallback × matched | FFTW speed-up |")
print("|------:|--------:|---------:|---------------:|------------:|-------------:|-------------------:|--------------:|")
for block in (32, 64, 256):
    name = f"LargePrepareSmallBlocks/prepared:2048/block:{block}"
    f_us, b_us = median(fftw, name, "plugin_us"), median(fallback, name, "plugin_us")
    f_rtf, b_rtf = median(fftw, name, "rtf"), median(fallback, name, "rtf")
    print(f"| {block} | {f_us:.1f} | {f_rtf:.1f} | {f_us / matched[block][0]:.2f} | {b_us:.1f} | {b_rtf:.1f} | "
          f"{b_us / matched[block][1]:.2f} | {b_us / f_us:.2f}× |")

print()
print("| Design (worker thread) | FFTW µs | Fallback µs | FFTW speed-up |")
print("|---|---:|---:|---:|")
for name, label in (("FullDesign", "Full design (air model + minimum-phase design)"),
                    ("DistanceDesign", "Distance-only design (minimum-phase design)"),
                    ("DesignTransforms", "Of which the three 4096-point transforms")):
    f, b = cpuMicroseconds(fftw, name), cpuMicroseconds(fallback, name)
    print(f"| {label} | {f:.0f} | {b:.0f} | {b / f:.2f}× |")

print()
memory = next(name for name in fftw if name.startswith("InstanceMemory"))
f, b = median(fftw, memory, "bytes"), median(fallback, memory, "bytes")
print("| Heap held by one prepared stereo instance (512-sample blocks) | FFTW | Fallback |")
print("|---|---:|---:|")
if f > 0 and b > 0:
    print(f"| bytes | {f:,.0f} | {b:,.0f} |")
else:
    print("| bytes | not measured on this platform | not measured on this platform |")
EOF
