#!/usr/bin/env python3
"""Times open-and-filter against `LC_ALL=C grep -aPc` on generated corpora and prints tables.

Usage: bench/run.py BUILD_DIR [--runs N] [--cold-runs N] [--sizes 64,256,1024]

Ours is bench_filter: it reads and searches a file as the program does, on every core and on one
thread, then filters the loaded lines again. Each run takes the tools in turn on the same file
after a warm-up (the file in the page cache, the binaries loaded); the tables give the median
time of each, the median of the per-run ratios against grep, and our peak resident memory
relative to the file size. Every tool must count the same lines.

Warm runs follow one another at once, so our fresh memory is mostly memory that the last run
has just given back. Cold runs wait first: by then the host has taken freed memory back, and
touching it again costs far more.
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

# Fewer patterns and runs with memory cold: each run waits first.
COLD_PATTERNS = PATTERNS[:2]
COLD_PAUSE_S = 5

# A file small enough that opening it takes about the start-up alone.
STARTUP_MB = 1

# Matches a few hundred lines of the log: every line is searched and the result fits the view.
WINDOW_PATTERN = r"status=503 latency=[89]\d{3}ms"

# Lines that the search gives up on, each after a while, filtered once: about two minutes of
# CPU time.
SLOW_LINES = 1500

# What we aim at; printed beside the figures, never asserted (the machine is shared).
TARGETS = {
    "warm": 0.7,        # open-and-filter on all threads / grep, log
    "warm long": 0.8,   # the same on the long-line corpus
    "cold": 2.5,        # the same with memory cold
    "again": 0.35,      # filtering the loaded lines again / grep
    "flat": 0.10,       # time per MB from the smallest to the largest file, spread
    "memory": 1.25,     # peak resident memory / file size
    "window": 1.1,      # the real window / the core
    "slow": 0.6,        # wall / CPU time of the slow lines' filter run, on 2 cores
}

# Runs of ours with all threads and with one; their environment matches grep's.
ALL_THREADS = None
ONE_THREAD = 1
C_LOCALE = dict(os.environ, LC_ALL="C")


def corpus(build, shape, megabytes):
    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{shape}-{megabytes}MB.log")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "bench", "make_corpus"), shape, str(megabytes), path],
                       check=True)
    return path


def ours(build, path, pattern, threads):
    command = [os.path.join(build, "bench", "bench_filter")]
    if threads is not None:
        command += ["--threads", str(threads)]
    out = subprocess.run(command + [path, pattern], check=True, capture_output=True, text=True,
                         env=C_LOCALE).stdout
    fields = dict(field.split("=", 1) for field in out.split())
    result = {
        "lines": int(fields["lines"]),
        "open": float(fields["open"]),
        "peak": int(fields["peak"]),
        "again": float(fields["again"]),
        "threads": int(fields["threads"]),
        "pages": fields["pages"],
        "huge": float(fields["huge"]),
        "thp": fields["thp"],
    }
    if int(fields["again_lines"]) != result["lines"]:
        sys.exit(f"{pattern!r} on {path}: the open finds {result['lines']} lines, "
                 f"filtering again {fields['again_lines']}")
    return result


def window(build, path, pattern):
    out = subprocess.run([os.path.join(build, "bench", "bench_window"), path, pattern],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), float(out[1])


def reopen(build, path, opens, pause):
    out = subprocess.run([os.path.join(build, "bench", "bench_reopen"), path, str(opens),
                          str(pause)], check=True, capture_output=True, text=True).stdout.split()
    return [float(seconds) for seconds in out]


def cancel(build):
    out = subprocess.run([os.path.join(build, "bench", "bench_cancel")], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def slow_lines(build):
    out = subprocess.run([os.path.join(build, "bench", "bench_slow_lines"), str(SLOW_LINES)],
                         check=True, capture_output=True, text=True).stdout.split()
    return [float(seconds) for seconds in out]


def grep(path, pattern):
    start = time.perf_counter()
    result = subprocess.run(["grep", "-aPc", pattern, path], capture_output=True, text=True,
                            env=C_LOCALE)
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):
        sys.exit(f"grep failed on {pattern}: {result.stderr}")
    return int(result.stdout), elapsed


class Pages:
    """The page size behind the file's buffer in every run of ours, so that a fall back to
    small pages is never silent."""

    def __init__(self):
        self.runs = []  # (pages, huge share, label)
        self.modes = set()  # the system's transparent huge page modes seen

    def add(self, label, result):
        self.runs.append((result["pages"], result["huge"], label))
        self.modes.add(result["thp"])

    def report(self):
        if not self.runs:
            return
        huge = [share for pages, share, _ in self.runs if pages == "2MiB"]
        small = [label for pages, _, label in self.runs if pages == "4KiB"]
        line = f"File buffer on 2 MiB pages in {len(huge)} of {len(self.runs)} runs"
        if huge:
            line += f" (least share of its mapping on huge pages: {min(huge):.0%})"
        print(f"{line}; transparent huge pages: {', '.join(sorted(self.modes))}.")
        if small:
            print(f"WARNING: the file buffer fell back to 4 KiB pages in {len(small)} runs: "
                  + ", ".join(sorted(set(small))))


def measure(build, path, pattern, runs, threads, pages, pause=0.0):
    """Runs grep and ours with each number of threads in `threads`, `runs` times in turns; the
    order rotates from run to run. Returns the medians, the worst memory and the pages seen."""
    for count in threads:
        ours(build, path, pattern, count)  # warm-up
    grep(path, pattern)
    tools = [("grep", None)] + [("ours", count) for count in threads]
    times = {tool: [] for tool in tools}
    again, peaks, ratios, again_ratios = [], [], {count: [] for count in threads}, []
    lines, all_threads = None, None
    label = f"`{pattern}` on {os.path.basename(path)}"
    for run in range(runs):
        turn = {}
        for tool in tools[run % len(tools):] + tools[:run % len(tools)]:
            time.sleep(pause)
            if tool[0] == "grep":
                count, elapsed = grep(path, pattern)
            else:
                result = ours(build, path, pattern, tool[1])
                pages.add(label, result)
                count, elapsed = result["lines"], result["open"]
                peaks.append(result["peak"])
                if tool[1] is ALL_THREADS:
                    again.append(result["again"])
                    all_threads = result["threads"]
            if lines is None:
                lines = count
            if count != lines:
                sys.exit(f"count mismatch for {pattern!r} on {path}: {tool} counts {count}, "
                         f"another tool {lines}")
            turn[tool] = elapsed
            times[tool].append(elapsed)
        for count in threads:
            ratios[count].append(turn[("ours", count)] / turn[("grep", None)])
        if again:
            again_ratios.append(again[-1] / turn[("grep", None)])
    size = os.path.getsize(path)
    median = statistics.median
    return {
        "lines": lines,
        "grep": median(times[("grep", None)]),
        "ours": {count: median(times[("ours", count)]) for count in threads},
        "ratio": {count: median(ratios[count]) for count in threads},
        "memory": max(peaks) / size,
        "again": median(again) if again else None,
        "again ratio": median(again_ratios) if again_ratios else None,
        "threads": all_threads,
    }


def ms(seconds):
    return f"{seconds * 1000:.0f}"


def load():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f}, {five:.2f}, {fifteen:.2f} on {os.cpu_count()} cores"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--sizes", default="64,256,1024")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    main_size = 256 if 256 in sizes else sizes[0]
    pages = Pages()
    worst = {}

    def keep_worst(name, value):
        worst[name] = max(worst.get(name, value), value)

    print(f"At the start: {load()}.\n")
    print("Open and filter against grep, warm; 'again' filters the loaded lines once more.\n")
    print("| corpus | pattern | lines | ours ms (all threads) | ours ms (1 thread) | grep ms | "
          "ratio (all / grep) | ratio (1 / grep) | peak RSS / file | again ms | "
          "again ratio (again / grep) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    log = corpus(args.build, "log", main_size)
    long_lines = corpus(args.build, "long", main_size)
    cases = [(f"log {main_size} MB", log, pattern, "warm") for pattern in PATTERNS]
    cases += [(f"long lines {main_size} MB", long_lines, pattern, "warm long")
              for pattern in PATTERNS[:3]]
    threads = None
    for label, path, pattern, target in cases:
        result = measure(args.build, path, pattern, args.runs, [ALL_THREADS, ONE_THREAD], pages)
        threads = result["threads"]
        keep_worst(target, result["ratio"][ALL_THREADS])
        keep_worst("again", result["again ratio"])
        keep_worst("memory", result["memory"])
        print(f"| {label} | `{pattern}` | {result['lines']} | {ms(result['ours'][ALL_THREADS])} | "
              f"{ms(result['ours'][ONE_THREAD])} | {ms(result['grep'])} | "
              f"{result['ratio'][ALL_THREADS]:.2f} | {result['ratio'][ONE_THREAD]:.2f} | "
              f"{result['memory']:.2f} | {ms(result['again'])} | {result['again ratio']:.2f} |",
              flush=True)
    print(f"\nThreads: all = {threads}, and 1.")
    pages.report()
    print(f"Targets: ratio (all / grep) <= {TARGETS['warm']} on the log, <= {TARGETS['warm long']} "
          f"on long lines; again <= {TARGETS['again']} x grep; "
          f"peak RSS <= {TARGETS['memory']} x file.")

    print(f"\nMemory cold: each run of either tool waits {COLD_PAUSE_S} s first "
          f"({args.cold_runs} runs, all threads).\n")
    print("| corpus | pattern | lines | ours ms | grep ms | ratio (ours / grep) |")
    print("|---|---|---|---|---|---|")
    cold_pages = Pages()
    cold_cases = [(f"log {main_size} MB", log, pattern) for pattern in COLD_PATTERNS]
    cold_cases.append((f"long lines {main_size} MB", long_lines, PATTERNS[1]))
    for label, path, pattern in cold_cases:
        result = measure(args.build, path, pattern, args.cold_runs, [ALL_THREADS], cold_pages,
                         pause=COLD_PAUSE_S)
        keep_worst("cold", result["ratio"][ALL_THREADS])
        print(f"| {label} | `{pattern}` | {result['lines']} | {ms(result['ours'][ALL_THREADS])} | "
              f"{ms(result['grep'])} | {result['ratio'][ALL_THREADS]:.2f} |", flush=True)
    print()
    cold_pages.report()
    print(f"Target: ratio <= {TARGETS['cold']}.")

    print("\nOpening one file after another in one process, memory cold (5 s before each "
          "open; the previous list lives until the next is loaded, as in the window):\n")
    print("| corpus | 1st open ms | 2nd open ms | 3rd open ms | 4th open ms |")
    print("|---|---|---|---|---|")
    times = reopen(args.build, log, 4, 5)
    print(f"| log {main_size} MB | " + " | ".join(ms(t) for t in times) + " |", flush=True)
    print("\nFrom the third open on, the memory of the one before last serves again.")

    print("\nWindow level: open through the real main window (offscreen) against the core "
          "(all threads):\n")
    print("| corpus | pattern | lines shown | window ms | core ms | ratio |")
    print("|---|---|---|---|---|---|")
    window(args.build, log, WINDOW_PATTERN)  # warm-up
    window_times, core_times, ratios = [], [], []
    for _ in range(args.runs):
        shown, window_s = window(args.build, log, WINDOW_PATTERN)
        core = ours(args.build, log, WINDOW_PATTERN, ALL_THREADS)
        if shown != core["lines"]:
            sys.exit(f"the window shows {shown} lines, the core finds {core['lines']}")
        window_times.append(window_s)
        core_times.append(core["open"])
        ratios.append(window_s / core["open"])
    window_ratio = statistics.median(ratios)
    keep_worst("window", window_ratio)
    print(f"| log {main_size} MB | `{WINDOW_PATTERN}` | {shown} | "
          f"{ms(statistics.median(window_times))} | {ms(statistics.median(core_times))} | "
          f"{window_ratio:.2f} |", flush=True)
    print(f"\nTarget: ratio <= {TARGETS['window']}.")

    print("\nA runaway pattern, `(a+)+$` on 100 lines of 41 bytes, opened through the real main "
          "window (offscreen) and cancelled as soon as the progress dialog shows:\n")
    print("| progress dialog up after ms | control back after Cancel ms |")
    print("|---|---|")
    ups, backs = zip(*(cancel(args.build) for _ in range(args.runs)))
    print(f"| {ms(statistics.median(ups))} | {ms(statistics.median(backs))} |", flush=True)
    print("\nTarget: up within 500 ms, back within 500 ms.")

    print(f"\nSlow lines: `(a+)+$` on {SLOW_LINES} lines of 41 bytes, each of which the search "
          "gives up on, filtered once on every core; the progress as the dialog shows it, in "
          "thousandths:\n")
    print("| wall s | CPU s | wall / CPU | longest the bar stood still s |")
    print("|---|---|---|---|")
    wall_s, cpu_s, still_s = slow_lines(args.build)
    print(f"| {wall_s:.1f} | {cpu_s:.1f} | {wall_s / cpu_s:.2f} | {still_s:.2f} |", flush=True)
    worst["slow"] = wall_s / cpu_s
    print(f"\nTarget: wall / CPU <= {TARGETS['slow']} on 2 cores; the bar moves at least once a "
          "second.")

    print(f"\nScaling: `{PATTERNS[1]}` on the log, all threads, warm. The {STARTUP_MB} MB file "
          "shows the start-up that every open in a fresh process pays (oneTBB's threads, the "
          "first pages of memory); grep's time per MB shows how this machine itself scales.\n")
    print("| size MB | lines | ours ms | ms per MB | grep ms per MB | ratio (ours / grep) | "
          "peak RSS / file |")
    print("|---|---|---|---|---|---|---|")
    scaling_pages = Pages()
    runs = max(3, args.runs // 2)
    # Not reported among the pages: a file below memory::kLargeBlock is on small pages by design.
    startup = measure(args.build, corpus(args.build, "log", STARTUP_MB), PATTERNS[1], runs,
                      [ALL_THREADS], Pages())
    startup_s = startup["ours"][ALL_THREADS]
    print(f"| {STARTUP_MB} | {startup['lines']} | {ms(startup_s)} | | | "
          f"{startup['ratio'][ALL_THREADS]:.2f} | |", flush=True)
    per_mb, grep_per_mb = [], []
    for size in sizes:
        path = corpus(args.build, "log", size)
        result = measure(args.build, path, PATTERNS[1], runs, [ALL_THREADS], scaling_pages)
        ours_s = result["ours"][ALL_THREADS]
        per_mb.append(ours_s * 1000 / size)
        grep_per_mb.append(result["grep"] * 1000 / size)
        keep_worst("memory", result["memory"])
        print(f"| {size} | {result['lines']} | {ms(ours_s)} | {per_mb[-1]:.3f} | "
              f"{grep_per_mb[-1]:.3f} | {result['ratio'][ALL_THREADS]:.2f} | "
              f"{result['memory']:.2f} |", flush=True)
    worst["flat"] = max(per_mb) / min(per_mb) - 1
    grep_spread = max(grep_per_mb) / min(grep_per_mb) - 1
    print(f"\nTime per MB spreads {worst['flat']:.0%} from the least to the most; grep's "
          f"{grep_spread:.0%}.")
    scaling_pages.report()
    print(f"Target: within {TARGETS['flat']:.0%}; peak RSS <= {TARGETS['memory']} x file.")

    print("\nAgainst the targets (worst case of each; printed, not asserted):\n")
    print("| what | target | measured | met |")
    print("|---|---|---|---|")
    rows = [
        ("open and filter / grep, warm, log", "warm", "<= {}"),
        ("open and filter / grep, warm, long lines", "warm long", "<= {}"),
        ("open and filter / grep, memory cold", "cold", "<= {}"),
        ("filter again / grep", "again", "<= {}"),
        ("time per MB, spread over the sizes", "flat", "<= {:.0%}"),
        ("peak RSS / file", "memory", "<= {}"),
        ("window / core", "window", "<= {}"),
        ("slow lines, wall / CPU", "slow", "<= {}"),
    ]
    for what, name, form in rows:
        value = f"{worst[name]:.0%}" if name == "flat" else f"{worst[name]:.2f}"
        print(f"| {what} | {form.format(TARGETS[name])} | {value} | "
              f"{'yes' if worst[name] <= TARGETS[name] else 'no'} |")
    print(f"\nAt the end: {load()}.")


if __name__ == "__main__":
    main()
