#!/usr/bin/env python3
"""Times the Windows build's bench_filter under Wine against the Linux build's, on the bench's log.

Usage: bench/windows.py LINUX_BUILD WINDOWS_BUILD [--runs N] [--size MB]

A sanity figure for the speed on Windows, not a target: Wine's file and memory calls are not
Windows' own, and under Wine the Windows build maps the file in views, reads its memory figures
through Wine, and has no transparent huge pages (bench_filter says thp=n/a there). Build both from
the same code (`make bench-windows` does), the Linux one as `make bench` does.

For each pattern of the bench's first table, on every core and on one thread, the two builds open
and filter the log (LINUX_BUILD's corpus) in turns within each run, the order rotating from run to
run, so that the load of a shared machine falls on both alike. The times are bench_filter's own
(`open`: open and filter; `again`: filter the loaded lines again), so the start of a process,
Wine's included, is outside them; `again` touches no file and takes no memory from the system,
which tells Wine's calls apart from the compiled code. Both builds must count the same lines.
Prints the medians, the median of the per-run ratios (Windows / Linux) and the road each took;
last, the median of every per-run ratio of the opens and of the filters again.
Run it under `scripts/wine-run --keep`, so that one Wine server serves every run.
"""
import argparse
import os
import statistics
import subprocess
import sys

from run import ALL_THREADS, ONE_THREAD, PATTERNS, corpus, load, ms, road_taken

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(os.path.dirname(HERE), "scripts", "wine-run")
# Both in the C locale; under Wine, whatever the locale, the Windows build takes code page 1252,
# whose letters in the bytes above 127 the log's patterns count alike.
C_LOCALE = dict(os.environ, LC_ALL="C")


def timed(command, path, pattern, threads):
    """One run of a bench_filter command: its lines, roads and times."""
    if threads is not None:
        command = command + ["--threads", str(threads)]
    out = subprocess.run(command + [path, pattern], check=True, capture_output=True, text=True,
                         env=C_LOCALE).stdout
    fields = dict(field.split("=", 1) for field in out.split())
    return {"lines": int(fields["lines"]), "again lines": int(fields["again_lines"]),
            "open": float(fields["open"]), "again": float(fields["again"]),
            "road": fields["road"], "threads": int(fields["threads"])}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("linux_build")
    parser.add_argument("windows_build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size", type=int, default=256, help="the log's size in MB")
    args = parser.parse_args()
    builds = [("linux", [os.path.join(args.linux_build, "bench", "bench_filter")]),
              ("windows", [WINE_RUN, os.path.join(args.windows_build, "bench",
                                                  "bench_filter.exe")])]
    log = corpus(args.linux_build, "log", args.size)
    print(f"At the start: {load()}.\n")
    print(f"Windows (under Wine) against Linux: bench_filter on the log of {args.size} MB, "
          f"{args.runs} runs of each row, the two in turns within a run; medians.\n")
    header = ["pattern", "threads", "lines", "Linux ms", "Windows ms", "ratio (Windows / Linux)",
              "again: Linux ms", "again: Windows ms", "again ratio", "road: Linux",
              "road: Windows"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    every = {"open": [], "again": []}
    for pattern in PATTERNS:
        for threads in (ALL_THREADS, ONE_THREAD):
            for _, command in builds:
                timed(command, log, pattern, threads)  # warm-up
            results = {name: [] for name, _ in builds}
            for run in range(args.runs):
                for name, command in builds[run % 2:] + builds[:run % 2]:
                    results[name].append(timed(command, log, pattern, threads))
            counts = {result[key] for runs in results.values() for result in runs
                      for key in ("lines", "again lines")}
            if len(counts) != 1:
                sys.exit(f"the builds count other lines for {pattern!r}: {sorted(counts)}")
            ratios = {}
            for what in every:
                ratios[what] = [windows[what] / linux[what]
                                for linux, windows in zip(results["linux"], results["windows"])]
                every[what].extend(ratios[what])

            def median(name, what):
                return statistics.median(result[what] for result in results[name])

            cells = [f"`{pattern}`", results["linux"][0]["threads"], counts.pop(),
                     ms(median("linux", "open")), ms(median("windows", "open")),
                     f"{statistics.median(ratios['open']):.2f}",
                     ms(median("linux", "again")), ms(median("windows", "again")),
                     f"{statistics.median(ratios['again']):.2f}",
                     road_taken({result["road"] for result in results["linux"]}),
                     road_taken({result["road"] for result in results["windows"]})]
            print("| " + " | ".join(str(cell) for cell in cells) + " |", flush=True)
    print(f"\nMedian of all {len(every['open'])} per-run ratios (Windows / Linux): open and "
          f"filter {statistics.median(every['open']):.2f}, filter again "
          f"{statistics.median(every['again']):.2f}.")
    print(f"\nAt the end: {load()}.")


if __name__ == "__main__":
    main()
