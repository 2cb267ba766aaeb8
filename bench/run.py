#!/usr/bin/env python3
"""Times open-and-filter against `LC_ALL=C grep -aPc` on generated corpora and prints a table.

Usage: bench/run.py BUILD_DIR [--runs N] [--sizes 64,256,1024]
Each pair of runs alternates the two tools on the same file after a warm-up; the table gives
the median time of each, the median of the per-pair ratios (ours / grep), and our peak
resident memory relative to the file size. Both must count the same lines.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

PATTERNS = [
    "ERROR",
    r"status=5\d\d",
    r"latency=\d{4}ms.*omega",
    "(?i)caf.",
    r"user=(?=a)\w+",
    "worker",
]

# Matches a few hundred lines of the log: every line is searched and the result fits the view.
WINDOW_PATTERN = r"status=503 latency=[89]\d{3}ms"


def corpus(build, shape, megabytes):
    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{shape}-{megabytes}MB.log")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "bench", "make_corpus"), shape, str(megabytes), path],
                       check=True)
    return path


def ours(build, path, pattern):
    out = subprocess.run([os.path.join(build, "bench", "bench_filter"), path, pattern],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), float(out[1]), int(out[2]), float(out[3])


def window(build, path, pattern):
    out = subprocess.run([os.path.join(build, "bench", "bench_window"), path, pattern],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), float(out[1])


def grep(path, pattern):
    start = time.perf_counter()
    result = subprocess.run(["grep", "-aPc", pattern, path], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C"))
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):
        sys.exit(f"grep failed on {pattern}: {result.stderr}")
    return int(result.stdout), elapsed


def measure(build, path, pattern, runs):
    ours(build, path, pattern)  # warm-up: the file in the page cache, the binaries loaded
    grep(path, pattern)
    our_times, grep_times, ratios, peaks, again_times = [], [], [], [], []
    for _ in range(runs):
        count, our_time, peak, again = ours(build, path, pattern)
        grep_count, grep_time = grep(path, pattern)
        if count != grep_count:
            sys.exit(f"count mismatch for {pattern!r} on {path}: ours {count}, grep {grep_count}")
        our_times.append(our_time)
        grep_times.append(grep_time)
        ratios.append(our_time / grep_time)
        peaks.append(peak)
        again_times.append(again)
    size = os.path.getsize(path)
    return (count, statistics.median(our_times), statistics.median(grep_times),
            statistics.median(ratios), max(peaks) / size, statistics.median(again_times))


def row(label, pattern, result):
    count, ours_s, grep_s, ratio, memory, again_s = result
    print(f"| {label} | `{pattern}` | {count} | {ours_s * 1000:.0f} | {grep_s * 1000:.0f} | "
          f"{ratio:.2f} | {memory:.2f} | {again_s * 1000:.0f} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="64,256,1024")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    main_size = 256 if 256 in sizes else sizes[0]

    print("Open and filter against grep; 'again' is a second filter run over the loaded lines.\n")
    print("| corpus | pattern | lines | ours ms | grep ms | ratio | peak RSS / file | again ms |")
    print("|---|---|---|---|---|---|---|---|")
    log = corpus(args.build, "log", main_size)
    for pattern in PATTERNS:
        row(f"log {main_size} MB", pattern, measure(args.build, log, pattern, args.runs))
    long_lines = corpus(args.build, "long", main_size)
    for pattern in PATTERNS[:3]:
        row(f"long lines {main_size} MB", pattern,
            measure(args.build, long_lines, pattern, args.runs))

    print("\nWindow level: open through the real main window (offscreen) against the core:\n")
    print("| corpus | pattern | lines shown | window ms | core ms | ratio |")
    print("|---|---|---|---|---|---|")
    window(args.build, log, WINDOW_PATTERN)  # warm-up
    window_times, core_times, ratios = [], [], []
    for _ in range(args.runs):
        shown, window_s = window(args.build, log, WINDOW_PATTERN)
        count, core_s, _, _ = ours(args.build, log, WINDOW_PATTERN)
        if shown != count:
            sys.exit(f"the window shows {shown} lines, the core finds {count}")
        window_times.append(window_s)
        core_times.append(core_s)
        ratios.append(window_s / core_s)
    print(f"| log {main_size} MB | `{WINDOW_PATTERN}` | {shown} | "
          f"{statistics.median(window_times) * 1000:.0f} | "
          f"{statistics.median(core_times) * 1000:.0f} | {statistics.median(ratios):.2f} |",
          flush=True)

    print("\nScaling (time per MB should stay flat):\n")
    print("| size MB | pattern | ours ms | ms per MB | ratio |")
    print("|---|---|---|---|---|")
    for size in sizes:
        path = corpus(args.build, "log", size)
        _, ours_s, _, ratio, _, _ = measure(args.build, path, PATTERNS[1], max(3, args.runs // 2))
        print(f"| {size} | `{PATTERNS[1]}` | {ours_s * 1000:.0f} | {ours_s * 1000 / size:.3f} | "
              f"{ratio:.2f} |", flush=True)


if __name__ == "__main__":
    main()
