#!/usr/bin/env python3
"""Times open-and-filter against `LC_ALL=C grep -aPc` and ripgrep on generated corpora and prints
tables.

Usage: bench/run.py BUILD_DIR [--runs N] [--cold-runs N] [--sizes 64,256,1024] [--limit-mb 512]
                    [--live-limit-mb 1024] [--only-limits] [--against OTHER_BUILD_DIR]

Ours is bench_filter: it reads and searches a file as the program does, on every core and on one
thread, then reads the pages of a mapped file as the window's idle thread does, and filters the
loaded lines again. Each run takes the tools in turn on the same file
after a warm-up (the file in the page cache, the binaries loaded); the tables give the median
time of each, the median of the per-run ratios against grep and ripgrep, and our peak resident
memory relative to the file size. Ours and grep must count the same lines; where ripgrep counts
otherwise, or cannot take the pattern, the table says so.

Last, a log three times --limit-mb is opened and filtered inside a memory cgroup of that limit
without swap (made below the bench's own cgroup, and removed with the log afterwards), where
grep counts it too; then a live log (another process holds it open for writing, so it cannot be
read in place and is copied) four times --live-limit-mb inside a cgroup of that limit, which does
not fit: ours must not be killed, and either counts as grep does or says that the file does not
fit. Where no memory cgroup can be made, the bench says so and goes on. --only-limits runs these
alone.

Every row says which road of the load each open took: in place (cut and searched where the bytes
lie), in place cut in copies (read a piece at a time into copies, where a first read of mapped
pages costs more than a copy) or read into memory (a file that cannot be mapped under a lease).

--against OTHER_BUILD_DIR runs only a side-by-side table instead: the open-and-filter rows of the
first table on each road (bench_filter --road), timed with this build's bench_filter and the
other's in turns within each run, the order rotating from run to run, so that the load of a shared
machine falls on both alike. It gives the median of each, the median of the per-run ratios, and
stops where the two count other lines. Build the other from the code before a change (for
instance `git worktree add` of it, then `cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release`
and its bench_filter target there) to see the change within noise or not.

Warm runs follow one another at once, so our fresh memory is mostly memory that the last run
has just given back. Cold runs wait first: by then the host has taken freed memory back, and
touching it again costs far more.
"""
import argparse
import os
import shutil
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

# The opens in one process of each scaling run, the last of them timed: the second still varies
# by up to a third at 1 GB here, the third and later ones no longer.
SCALING_OPENS = 3

# Matches a few hundred lines of the log: every line is searched and the result fits the view.
WINDOW_PATTERN = r"status=503 latency=[89]\d{3}ms"

# Lines that the search gives up on, each after a while, filtered once: about two minutes of
# CPU time.
SLOW_LINES = 1500

# The bytes of matching lines that the window's view holds (kViewCapacity, base/ViewCapacity.h):
# the program keeps no more matches than that, where the timed runs count them all, as grep does.
VIEW_CAPACITY = 65536

# PCRE2's own test data (tests/pcre2/testdata.py): every pattern against every distinct subject,
# each line searched alone; the costliest line is what the README's bound on a line rests on.
PCRE2_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# A file this many times the memory that a cgroup allows is opened and filtered inside it.
LIMIT_FACTOR = 3
LIMIT_PATTERN = PATTERNS[1]
# A live log this many times a cgroup's limit: copied, as it cannot be leased, so it cannot fit.
LIVE_FACTOR = 4
# Holds a file open for writing, as a program that appends to a log does, until it is killed; says
# so once it holds it.
WRITER = "import sys, time; log = open(sys.argv[1], 'ab'); print(flush=True); time.sleep(3600)"

# What we aim at; printed beside the figures, never asserted (the machine is shared).
TARGETS = {
    "warm": 0.6,        # open-and-filter on all threads / grep, log
    "warm long": 0.7,   # the same on the long-line corpus
    "cold": 0.8,        # the same with memory cold
    "again": 0.35,      # filtering the loaded lines again / grep
    "flat": 0.25,       # time per MB from the smallest to the largest file, spread, for an
                        # open after others in the same process (as in the running program)
    "memory": 1.25,     # peak resident memory / file size
    "own copied": 1.1,  # the program's own peak memory / file size, the file copied
    "own mapped": 0.06,  # the same, the file mapped
    "rg": 1.0,          # open-and-filter on all threads / `rg -c`, warm, log
    "window": 1.1,      # the real window / the core
    "slow": 0.6,        # wall / CPU time of the slow lines' filter run, on 2 cores
    "worst line": 8.0,  # seconds of the costliest line of PCRE2's own test data (README: about 6)
}

# Runs of ours with all threads and with one; their environment matches grep's.
ALL_THREADS = None
ONE_THREAD = 1
C_LOCALE = dict(os.environ, LC_ALL="C")

# The tools we time ours against, each counting the matching lines of a file: its name and its
# command before the pattern and the file. grep in the C locale matches bytes, as we do. ripgrep
# maps the file and searches it in place, with its own engine and with PCRE2; --no-unicode makes
# it match bytes too (otherwise `.` and `\w` skip the log's Latin-1 bytes and it counts fewer
# lines), and -a, as grep's, searches a file with NUL bytes on as text.
GREP = ("grep", ["grep", "-aPc"])
RIPGREP = [("rg", ["rg", "-a", "--no-unicode", "-c"]),
           ("rg -P", ["rg", "-a", "--no-unicode", "-P", "-c"])]


def corpus(build, shape, megabytes):
    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{shape}-{megabytes}MB.log")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "bench", "make_corpus"), shape, str(megabytes), path],
                       check=True)
    return path


def ours(build, path, pattern, threads, own_memory=False, match_bytes=None, opens=1, road=None):
    command = [os.path.join(build, "bench", "bench_filter")]
    if threads is not None:
        command += ["--threads", str(threads)]
    if opens > 1:
        command += ["--opens", str(opens)]
    if own_memory:
        command.append("--own-memory")
    if match_bytes is not None:
        command += ["--match-bytes", str(match_bytes)]
    if road is not None:
        command += ["--road", road]
    out = subprocess.run(command + [path, pattern], check=True, capture_output=True, text=True,
                         env=C_LOCALE).stdout
    fields = dict(field.split("=", 1) for field in out.split())
    result = {
        "lines": int(fields["lines"]),
        "open": float(fields["open"]),
        "first open": float(fields["first_open"]),
        "peak": int(fields["peak"]),
        "warm": float(fields["warm"]),
        "again": float(fields["again"]),
        "threads": int(fields["threads"]),
        "file": fields["file"],
        "road": fields["road"],
        "pages": fields["pages"],
        "huge": float(fields["huge"]),
        "thp": fields["thp"],
    }
    if own_memory:
        result["own peak"] = int(fields["own_peak"])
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


def pcre2_lines(build):
    """Every pattern of PCRE2's own test data against every distinct subject of it; the first
    line of bench_worst_line's fields and its costliest lines. None where Debian's source of the
    library cannot be had."""
    fetched = subprocess.run([os.path.join(PCRE2_ROOT, "scripts", "debian-source"), "pcre2",
                              "libpcre2-dev"], capture_output=True, text=True)
    if fetched.returncode != 0:
        return None
    testdata = os.path.join(fetched.stdout.strip(), "testdata")
    data = os.path.join(build, "pcre2-testdata")
    subprocess.run([sys.executable, os.path.join(PCRE2_ROOT, "tests", "pcre2", "testdata.py"), data,
                    os.path.join(testdata, "testinput1"), os.path.join(testdata, "testinput2")],
                   check=True)
    out = subprocess.run([os.path.join(build, "bench", "bench_worst_line"),
                          os.path.join(data, "patterns"), os.path.join(data, "subjects")],
                         check=True, capture_output=True, env=C_LOCALE).stdout.decode("latin-1")
    first, *lines = out.splitlines()
    fields = dict(field.split("=", 1) for field in first.split())
    costliest = []
    for line in lines:
        seconds, result, _, _, length, pattern = line.split(" ", 5)
        costliest.append((float(seconds), result, int(length), pattern))
    return fields, costliest


class Refused(Exception):
    """A tool that cannot take the pattern (ripgrep's own engine has no look-around)."""


def run_reference(reference, path, pattern):
    """Runs a reference tool; returns its count of matching lines and its time."""
    name, command = reference
    start = time.perf_counter()
    result = subprocess.run(command + [pattern, path], capture_output=True, text=True,
                            env=C_LOCALE)
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):
        said = result.stderr.strip().splitlines() or ["no word"]
        reason = next((line for line in said if line.startswith("error:")), said[-1])
        raise Refused(f"{name} cannot take {pattern!r}: {reason}")
    # ripgrep prints nothing where no line matches.
    return int(result.stdout or 0), elapsed


def grep(path, pattern):
    try:
        return run_reference(GREP, path, pattern)
    except Refused as refusal:
        sys.exit(str(refusal))


def ripgrep_references():
    """The ripgrep columns, or none where ripgrep is not installed (`make bench` installs it)."""
    if shutil.which("rg"):
        return RIPGREP
    print("ripgrep (Debian's `ripgrep`) is not installed: its columns are left out.\n")
    return []


class Pages:
    """The page size behind the file's buffer in every run of ours, so that a fall back to
    small pages is never silent."""

    def __init__(self):
        self.runs = []  # (pages, huge share, label)
        self.modes = set()  # the system's transparent huge page modes seen

    def add(self, label, result):
        if result["file"] == "mapped":
            return  # a mapped file's pages are the page cache's, not a buffer of ours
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


def measure(build, path, pattern, runs, threads, pages, references=(), pause=0.0,
            own_memory=False, opens=1):
    """Runs grep, the `references` and ours with each number of threads in `threads`, `runs` times
    in turns; the order rotates from run to run. Ours opens the file `opens` times in each run and
    counts the last (bench_filter --opens). Returns the medians, the worst memory, the pages seen,
    and what each reference counted otherwise than grep or could not take."""
    for count in threads:
        ours(build, path, pattern, count)  # warm-up
    grep(path, pattern)
    refused = {}
    usable = []
    for reference in references:
        try:
            run_reference(reference, path, pattern)  # warm-up
            usable.append(reference)
        except Refused as refusal:
            refused[reference[0]] = str(refusal)
    commands = dict([GREP] + usable)
    tools = [(name, None) for name in commands] + [("ours", count) for count in threads]
    times = {tool: [] for tool in tools}
    counts = {tool: set() for tool in tools}
    warm, again, peaks, again_ratios, first_opens = [], [], [], [], []
    ratios = {count: [] for count in threads}
    reference_ratios = {name: [] for name, _ in usable}
    all_threads, own_file = None, None
    roads = set()
    label = f"`{pattern}` on {os.path.basename(path)}"
    for run in range(runs):
        turn = {}
        for tool in tools[run % len(tools):] + tools[:run % len(tools)]:
            time.sleep(pause)
            if tool[0] == "ours":
                result = ours(build, path, pattern, tool[1], opens=opens)
                pages.add(label, result)
                found, elapsed = result["lines"], result["open"]
                roads.add(result["road"])
                peaks.append(result["peak"])
                if tool[1] is ALL_THREADS:
                    first_opens.append(result["first open"])
                    warm.append(result["warm"])
                    again.append(result["again"])
                    all_threads = result["threads"]
            else:
                found, elapsed = run_reference((tool[0], commands[tool[0]]), path, pattern)
            counts[tool].add(found)
            turn[tool] = elapsed
            times[tool].append(elapsed)
        for count in threads:
            ratios[count].append(turn[("ours", count)] / turn[("grep", None)])
        for name in reference_ratios:
            reference_ratios[name].append(turn[("ours", threads[0])] / turn[(name, None)])
        if again:
            again_ratios.append(again[-1] / turn[("grep", None)])
    lines = counts[("grep", None)]
    for tool in tools:
        if tool[0] == "ours" and counts[tool] != lines:
            sys.exit(f"count mismatch for {pattern!r} on {path}: ours counts "
                     f"{sorted(counts[tool])}, grep {sorted(lines)}")
    differences = {name: f"{name} counts {sorted(counts[(name, None)])} lines of {label}, grep "
                         f"{sorted(lines)}"
                   for name, _ in usable if counts[(name, None)] != lines}
    own, own_every_match = None, None
    size = os.path.getsize(path)
    if own_memory:
        result = ours(build, path, pattern, threads[0], own_memory=True,
                        match_bytes=VIEW_CAPACITY)
        own, own_file = result["own peak"] / size, result["file"]
        roads.add(result["road"])
        own_every_match = ours(build, path, pattern, threads[0], own_memory=True)["own peak"] / size
    median = statistics.median
    return {
        "lines": next(iter(lines)),
        "grep": median(times[("grep", None)]),
        "ours": {count: median(times[("ours", count)]) for count in threads},
        "ratio": {count: median(ratios[count]) for count in threads},
        "references": {name: median(times[(name, None)]) for name, _ in usable},
        "reference ratios": {name: median(values) for name, values in reference_ratios.items()},
        "refused": refused,
        "differences": differences,
        "memory": max(peaks) / size,
        "own memory": own,
        "own memory, every match": own_every_match,
        "file": own_file,
        "roads": roads,
        "first open": median(first_opens) if first_opens else None,
        "warm": median(warm) if warm else None,
        "again": median(again) if again else None,
        "again ratio": median(again_ratios) if again_ratios else None,
        "threads": all_threads,
    }


# The roads of the load as bench_filter names them, and as the tables do.
ROADS = {"place": "in place", "copies": "in place cut in copies", "read": "read into memory"}


def road_taken(roads):
    """The road that every open of a row took; all of them where they differ, which the machine's
    weighing of a first read against a copy may make so on a shared machine."""
    return " / ".join(ROADS[road] for road in sorted(roads))


def own_cgroup(controller):
    """The bench's own cgroup in the hierarchy of `controller` ("" for cgroup v2's)."""
    with open("/proc/self/cgroup") as lines:
        for line in lines:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if controller in controllers.split(","):
                return path
    raise OSError(f"the bench is in no cgroup of {controller or 'cgroup v2'}")


class MemoryCgroup:
    """A memory cgroup of our own below the bench's, limited to `limit` bytes without swap, so that
    whatever limits the bench also limits it: cgroup v2 where its memory controller is enabled for
    the bench's children, else cgroup v1's memory hierarchy. Raises OSError where none can be
    made (not root, no memory controller)."""

    def __init__(self, limit):
        name = f"regex-filter-bench-{os.getpid()}"
        if os.path.exists("/sys/fs/cgroup/cgroup.controllers"):
            parent = "/sys/fs/cgroup" + own_cgroup("")
            with open(os.path.join(parent, "cgroup.subtree_control")) as enabled:
                if "memory" not in enabled.read().split():
                    raise OSError(f"the memory controller is not enabled below {parent}")
            self.path = os.path.join(parent, name)
            os.mkdir(self.path)
            self.events = "memory.events"
            memory, swap = ("memory.max", limit), ("memory.swap.max", 0)
        elif os.path.isdir("/sys/fs/cgroup/memory"):
            self.path = os.path.join("/sys/fs/cgroup/memory" + own_cgroup("memory"), name)
            os.mkdir(self.path)
            self.events = "memory.oom_control"
            # Memory and swap together: the same limit on both leaves no swap.
            memory, swap = ("memory.limit_in_bytes", limit), ("memory.memsw.limit_in_bytes", limit)
        else:
            raise OSError("no memory cgroup controller is mounted")
        try:
            self.write(*memory)
            # Only a kernel that accounts swap has the setting; without it, no swap to limit.
            if os.path.exists(os.path.join(self.path, swap[0])):
                self.write(*swap)
        except OSError:
            self.remove()
            raise

    def write(self, setting, value):
        with open(os.path.join(self.path, setting), "w") as control:
            control.write(str(value))

    def oom_kills(self):
        with open(os.path.join(self.path, self.events)) as events:
            for line in events:
                key, value = line.split()
                if key == "oom_kill":
                    return int(value)
        return 0

    def run(self, command):
        """Runs `command` inside the cgroup: its exit status, output, time and OOM kills."""
        procs = os.path.join(self.path, "cgroup.procs")

        def join():
            with open(procs, "w") as control:
                control.write(str(os.getpid()))

        kills = self.oom_kills()
        start = time.perf_counter()
        result = subprocess.run(command, capture_output=True, text=True, env=C_LOCALE,
                                preexec_fn=join)
        elapsed = time.perf_counter() - start
        return result, elapsed, self.oom_kills() - kills

    def remove(self):
        os.rmdir(self.path)


def limited_memory(build, limit_mb, factor, live):
    """Opens and filters a log `factor` times a memory cgroup's limit inside that cgroup, and grep
    counts it there too; `live`: while another process holds it open for writing. Prints a table.
    Returns "met" (ours counts as grep does), "refused" (ours says that the file does not fit, and
    is not killed), what went wrong, or None where no cgroup can be made."""
    size_mb = limit_mb * factor
    what = "A live log (held open for writing by another process)" if live else "A file"
    print(f"\n{what} {factor} times the memory that a cgroup allows: `{LIMIT_PATTERN}` on "
          f"the log of {size_mb} MiB, inside a memory cgroup of {limit_mb} MiB without swap.\n")
    try:
        cgroup = MemoryCgroup(limit_mb << 20)
    except OSError as error:
        print(f"No memory cgroup can be made here ({error}): nothing measured.")
        return None
    try:
        path = corpus(build, "log", size_mb)
        writer = None
        if live:
            writer = subprocess.Popen([sys.executable, "-c", WRITER, path], stdout=subprocess.PIPE)
            writer.stdout.readline()  # it holds the file now
        try:
            runs = [("grep", cgroup.run(["grep", "-aPc", LIMIT_PATTERN, path])),
                    ("ours", cgroup.run([os.path.join(build, "bench", "bench_filter"), path,
                                         LIMIT_PATTERN]))]
        finally:
            if writer:
                writer.kill()
                writer.wait()
            os.remove(path)
    finally:
        cgroup.remove()
    print("| tool | lines | exit status | killed for memory | s | road | said |")
    print("|---|---|---|---|---|---|---|")
    counts = {}
    said, roads = {}, {}
    for tool, (result, elapsed, kills) in runs:
        if result.returncode < 0:
            status = f"signal {-result.returncode} (status {128 - result.returncode})"
        else:
            status = str(result.returncode)
        if result.returncode in (0, 1) and tool == "grep":
            counts[tool] = result.stdout.strip()
        elif result.returncode == 0:
            fields = dict(field.split("=", 1) for field in result.stdout.split())
            counts[tool] = fields["lines"]
            roads[tool] = ROADS[fields["road"]]
        if result.stderr.strip():
            said[tool] = result.stderr.strip().splitlines()[-1]
        print(f"| {tool} | {counts.get(tool, '-')} | {status} | "
              f"{'yes, ' + str(kills) + ' OOM kill(s)' if kills else 'no'} | {elapsed:.1f} | "
              f"{roads.get(tool, '')} | {said.get(tool, '')} |", flush=True)
    if "grep" not in counts:
        return "grep failed"
    if "ours" in counts:
        return "met" if counts["ours"] == counts["grep"] else "count differs"
    if runs[1][1][2]:
        return "killed"
    return "refused" if "does not fit in memory" in said.get("ours", "") else "failed"


def memory_limits(args):
    """The rows of the files larger than a memory cgroup allows: what each came to."""
    return {"limited": limited_memory(args.build, args.limit_mb, LIMIT_FACTOR, live=False),
            "live": limited_memory(args.build, args.live_limit_mb, LIVE_FACTOR, live=True)}


def print_limit_rows(worst):
    if worst.get("limited") is not None:
        print(f"| a file {LIMIT_FACTOR} x a memory cgroup's limit, open and filter | grep's count, "
              f"not killed | {worst['limited']} | {'yes' if worst['limited'] == 'met' else 'no'} |")
    if worst.get("live") is not None:
        print(f"| a live log {LIVE_FACTOR} x a memory cgroup's limit, open and filter | grep's "
              f"count or the message that it does not fit, not killed | {worst['live']} | "
              f"{'yes' if worst['live'] in ('met', 'refused') else 'no'} |")


def ms(seconds):
    return f"{seconds * 1000:.0f}"


def load():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f}, {five:.2f}, {fifteen:.2f} on {os.cpu_count()} cores"


def side_by_side(args):
    """This build's open and filter against another build's, on the rows of the first table and on
    each road, in turns within each run (--against). Prints one table and the median of all the
    per-run ratios."""
    sizes = [int(s) for s in args.sizes.split(",")]
    size = 256 if 256 in sizes else sizes[0]
    builds = [("this", args.build), ("other", args.against)]
    print(f"Side by side: this build ({args.build}) against {args.against}, {args.runs} runs of "
          "each row, the two in turns within a run, the order rotating from run to run; "
          "medians.\n")
    print("| corpus | pattern | road | threads | lines | this ms | other ms | "
          "ratio (this / other) |")
    print("|---|---|---|---|---|---|---|---|")
    cases = [(f"log {size} MB", corpus(args.build, "log", size), pattern)
             for pattern in PATTERNS]
    cases += [(f"long lines {size} MB", corpus(args.build, "long", size), pattern)
              for pattern in PATTERNS[:3]]
    every_ratio = []
    for label, path, pattern in cases:
        for road in ROADS:
            for threads in (ALL_THREADS, ONE_THREAD):
                for _, build in builds:
                    ours(build, path, pattern, threads, road=road)  # warm-up
                times = {name: [] for name, _ in builds}
                lines, roads, ratios, thread_count = set(), set(), [], None
                for run in range(args.runs):
                    turn = {}
                    for name, build in builds[run % 2:] + builds[:run % 2]:
                        result = ours(build, path, pattern, threads, road=road)
                        lines.add(result["lines"])
                        roads.add(result["road"])
                        thread_count = result["threads"]
                        turn[name] = result["open"]
                        times[name].append(result["open"])
                    ratios.append(turn["this"] / turn["other"])
                if len(lines) != 1:
                    sys.exit(f"count mismatch for {pattern!r} on {path}, road {road}: "
                             f"{sorted(lines)}")
                every_ratio.extend(ratios)
                median = statistics.median
                print(f"| {label} | `{pattern}` | {road_taken(roads)} | {thread_count} | "
                      f"{next(iter(lines))} | {ms(median(times['this']))} | "
                      f"{ms(median(times['other']))} | {median(ratios):.3f} |", flush=True)
    print(f"\nMedian of all {len(every_ratio)} per-run ratios (this / other): "
          f"{statistics.median(every_ratio):.3f}.")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--sizes", default="64,256,1024")
    parser.add_argument("--limit-mb", type=int, default=512,
                        help="the memory cgroup's limit for the file larger than it")
    parser.add_argument("--live-limit-mb", type=int, default=1024,
                        help="the memory cgroup's limit for the live log larger than it")
    parser.add_argument("--only-limits", action="store_true",
                        help="only the files larger than a memory cgroup allows")
    parser.add_argument("--against", metavar="OTHER_BUILD",
                        help="only this build's open and filter against another build's, in turns")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    main_size = 256 if 256 in sizes else sizes[0]
    pages = Pages()
    worst = {}

    def keep_worst(name, value):
        worst[name] = max(worst.get(name, value), value)

    print(f"At the start: {load()}.\n")
    if args.against:
        side_by_side(args)
        print(f"\nAt the end: {load()}.")
        return
    if args.only_limits:
        worst = memory_limits(args)
        print("\n| what | target | measured | met |")
        print("|---|---|---|---|")
        print_limit_rows(worst)
        print(f"\nAt the end: {load()}.")
        return
    references = ripgrep_references()
    names = [name for name, _ in references]
    print("Commands: " + "; ".join(f"{name} = `LC_ALL=C {' '.join(command)}`"
                                   for name, command in [GREP] + references) + ".\n")
    notes = []

    def reference_cells(result):
        """Each reference's time and our ratio to it; a dash where it cannot take the pattern."""
        times = [ms(result["references"][name]) if name in result["references"] else "-"
                 for name in names]
        ratios = [f"{result['reference ratios'][name]:.2f}"
                  if name in result["reference ratios"] else "-" for name in names]
        notes.extend(result["refused"].values())
        notes.extend(result["differences"].values())
        return times, ratios

    def print_notes():
        for note in notes:
            print(f"NOTE: {note}")
        notes.clear()

    print("Open and filter against grep and ripgrep, warm; 'warm-up' is the time that the window's "
          "idle thread then takes to read the pages of a mapped file (the user's next pattern "
          "comes later); 'again' filters the loaded lines once more after it; 'own peak' is the "
          "program's own memory at its peak during the open (anonymous and shared memory, "
          "without the pages of a mapped file, which are the page cache's), from one more run "
          "that is not timed and keeps the matches that the window's view holds, as the program "
          "does; 'every match' keeps them all, as the timed runs do to count them.\n")
    header = (["corpus", "pattern", "lines", "ours ms (all threads)", "ours ms (1 thread)",
               "grep ms"] + [f"{name} ms" for name in names]
              + ["ratio (all / grep)", "ratio (1 / grep)"]
              + [f"ratio (all / {name})" for name in names]
              + ["road", "peak RSS / file", "own peak / file", "own peak / file (every match)",
                 "warm-up ms", "again ms",
                 "again ratio (again / grep)"])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    log = corpus(args.build, "log", main_size)
    long_lines = corpus(args.build, "long", main_size)
    cases = [(f"log {main_size} MB", log, pattern, "warm") for pattern in PATTERNS]
    cases += [(f"long lines {main_size} MB", long_lines, pattern, "warm long")
              for pattern in PATTERNS[:3]]
    threads = None
    for label, path, pattern, target in cases:
        result = measure(args.build, path, pattern, args.runs, [ALL_THREADS, ONE_THREAD], pages,
                         references, own_memory=True)
        threads = result["threads"]
        keep_worst(target, result["ratio"][ALL_THREADS])
        keep_worst("again", result["again ratio"])
        keep_worst("memory", result["memory"])
        keep_worst(f"own {result['file']}", result["own memory"])
        if target == "warm" and "rg" in result["reference ratios"]:
            keep_worst("rg", result["reference ratios"]["rg"])
        times, ratios = reference_cells(result)
        cells = ([label, f"`{pattern}`", result["lines"], ms(result["ours"][ALL_THREADS]),
                  ms(result["ours"][ONE_THREAD]), ms(result["grep"])] + times
                 + [f"{result['ratio'][ALL_THREADS]:.2f}", f"{result['ratio'][ONE_THREAD]:.2f}"]
                 + ratios
                 + [road_taken(result["roads"]), f"{result['memory']:.2f}", f"{result['own memory']:.2f}",
                    f"{result['own memory, every match']:.2f}",
                    ms(result["warm"]), ms(result["again"]), f"{result['again ratio']:.2f}"])
        print("| " + " | ".join(str(cell) for cell in cells) + " |", flush=True)
    print(f"\nThreads: all = {threads}, and 1.")
    print_notes()
    pages.report()
    print(f"Targets: ratio (all / grep) <= {TARGETS['warm']} on the log, <= {TARGETS['warm long']} "
          f"on long lines; ratio (all / rg) <= {TARGETS['rg']} on the log; "
          f"again <= {TARGETS['again']} x grep; peak RSS <= {TARGETS['memory']} x file; "
          f"own peak <= {TARGETS['own copied']} x file copied, <= {TARGETS['own mapped']} mapped.")

    print(f"\nMemory cold: each run of either tool waits {COLD_PAUSE_S} s first "
          f"({args.cold_runs} runs, all threads).\n")
    header = (["corpus", "pattern", "lines", "ours ms", "grep ms"]
              + [f"{name} ms" for name in names] + ["ratio (ours / grep)"]
              + [f"ratio (ours / {name})" for name in names] + ["road"])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    cold_pages = Pages()
    cold_cases = [(f"log {main_size} MB", log, pattern) for pattern in COLD_PATTERNS]
    cold_cases.append((f"long lines {main_size} MB", long_lines, PATTERNS[1]))
    for label, path, pattern in cold_cases:
        result = measure(args.build, path, pattern, args.cold_runs, [ALL_THREADS], cold_pages,
                         references, pause=COLD_PAUSE_S)
        keep_worst("cold", result["ratio"][ALL_THREADS])
        times, ratios = reference_cells(result)
        cells = ([label, f"`{pattern}`", result["lines"], ms(result["ours"][ALL_THREADS]),
                  ms(result["grep"])] + times + [f"{result['ratio'][ALL_THREADS]:.2f}"] + ratios
                 + [road_taken(result["roads"])])
        print("| " + " | ".join(str(cell) for cell in cells) + " |", flush=True)
    print()
    print_notes()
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
    print("| corpus | pattern | lines shown | window ms | core ms | ratio | core's road |")
    print("|---|---|---|---|---|---|---|")
    window(args.build, log, WINDOW_PATTERN)  # warm-up
    window_times, core_times, ratios, core_roads = [], [], [], set()
    for _ in range(args.runs):
        shown, window_s = window(args.build, log, WINDOW_PATTERN)
        core = ours(args.build, log, WINDOW_PATTERN, ALL_THREADS)
        if shown != core["lines"]:
            sys.exit(f"the window shows {shown} lines, the core finds {core['lines']}")
        window_times.append(window_s)
        core_times.append(core["open"])
        core_roads.add(core["road"])
        ratios.append(window_s / core["open"])
    window_ratio = statistics.median(ratios)
    keep_worst("window", window_ratio)
    print(f"| log {main_size} MB | `{WINDOW_PATTERN}` | {shown} | "
          f"{ms(statistics.median(window_times))} | {ms(statistics.median(core_times))} | "
          f"{window_ratio:.2f} | {road_taken(core_roads)} |", flush=True)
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

    print("\nThe costliest lines of PCRE2's own test data: every pattern of testinput1 and "
          "testinput2 that the program can take against every distinct subject of them, each line "
          "searched alone as the program's searcher does, on every core; the three costliest "
          "timed again, alone:\n")
    found = pcre2_lines(args.build)
    if found is None:
        print("Debian's source of PCRE2 cannot be had here (scripts/debian-source): nothing "
              "measured.")
    else:
        fields, costliest = found
        print("| line s | result | line bytes | pattern |")
        print("|---|---|---|---|")
        for seconds, result, length, pattern in costliest[:3]:
            shown = (pattern if len(pattern) <= 60 else pattern[:57] + "...").replace("|", "\\|")
            print(f"| {seconds:.2f} | {result} | {length} | `{shown}` |")
        worst["worst line"] = float(fields["worst"])
        print(f"\n{fields['lines']} lines of {fields['patterns']} patterns, {fields['gave_up']} "
              f"given up; {fields['over_1s']} took more than a second (on every core); "
              f"{float(fields['cpu']):.0f} s of CPU time in all.")
        print(f"Target: the costliest line within {TARGETS['worst line']:.0f} s.")

    print(f"\nScaling: `{PATTERNS[1]}` on the log, all threads, warm. Each run opens the file "
          f"{SCALING_OPENS} times in one process and times the last, which runs as opens do in "
          "the running program once it has opened files before, in memory that the opens "
          "before it touched. The first open also pays the start-up of the process (the first "
          "touch of its memory and code, oneTBB's first threads), which the "
          f"{STARTUP_MB} MB file shows nearly alone. grep's time per MB shows how this machine "
          "itself scales.\n")
    print("| size MB | lines | ours ms | ms per MB | first open ms per MB | grep ms per MB | "
          "ratio (ours / grep) | peak RSS / file | own peak / file | "
          "own peak / file (every match) | road |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    scaling_pages = Pages()
    runs = max(3, args.runs // 2)
    # Not reported among the pages: a file below memory::kLargeBlock is on small pages by design.
    startup = measure(args.build, corpus(args.build, "log", STARTUP_MB), PATTERNS[1], runs,
                      [ALL_THREADS], Pages(), opens=SCALING_OPENS)
    print(f"| {STARTUP_MB} | {startup['lines']} | {ms(startup['ours'][ALL_THREADS])} | "
          f"{startup['ours'][ALL_THREADS] * 1000 / STARTUP_MB:.3f} | "
          f"{startup['first open'] * 1000 / STARTUP_MB:.3f} | | "
          f"{startup['ratio'][ALL_THREADS]:.2f} | | | | {road_taken(startup['roads'])} |",
          flush=True)
    per_mb, first_per_mb, grep_per_mb = [], [], []
    for size in sizes:
        path = corpus(args.build, "log", size)
        result = measure(args.build, path, PATTERNS[1], runs, [ALL_THREADS], scaling_pages,
                         own_memory=True, opens=SCALING_OPENS)
        ours_s = result["ours"][ALL_THREADS]
        per_mb.append(ours_s * 1000 / size)
        first_per_mb.append(result["first open"] * 1000 / size)
        grep_per_mb.append(result["grep"] * 1000 / size)
        keep_worst("memory", result["memory"])
        keep_worst(f"own {result['file']}", result["own memory"])
        print(f"| {size} | {result['lines']} | {ms(ours_s)} | {per_mb[-1]:.3f} | "
              f"{first_per_mb[-1]:.3f} | {grep_per_mb[-1]:.3f} | "
              f"{result['ratio'][ALL_THREADS]:.2f} | {result['memory']:.2f} | "
              f"{result['own memory']:.2f} | {result['own memory, every match']:.2f} | "
              f"{road_taken(result['roads'])} |", flush=True)

    def spread(values):
        return max(values) / min(values) - 1

    worst["flat"] = spread(per_mb)
    print(f"\nTime per MB spreads {worst['flat']:.0%} from the least to the most; "
          f"{spread(first_per_mb):.0%} for the first open of a process; grep's "
          f"{spread(grep_per_mb):.0%}.")
    scaling_pages.report()
    print(f"Target: within {TARGETS['flat']:.0%}; peak RSS <= {TARGETS['memory']} x file; "
          f"own peak <= {TARGETS['own copied']} x file copied, <= {TARGETS['own mapped']} mapped.")

    worst.update(memory_limits(args))

    print("\nAgainst the targets (worst case of each; printed, not asserted):\n")
    print("| what | target | measured | met |")
    print("|---|---|---|---|")
    rows = [
        ("open and filter / grep, warm, log", "warm", "<= {}"),
        ("open and filter / grep, warm, long lines", "warm long", "<= {}"),
        ("open and filter / rg -c, warm, log", "rg", "<= {}"),
        ("open and filter / grep, memory cold", "cold", "<= {}"),
        ("filter again / grep", "again", "<= {}"),
        ("time per MB, spread over the sizes, an open after others", "flat", "<= {:.0%}"),
        ("peak RSS / file", "memory", "<= {}"),
        ("own peak / file, the file copied", "own copied", "<= {}"),
        ("own peak / file, the file mapped", "own mapped", "<= {}"),
        ("window / core", "window", "<= {}"),
        ("slow lines, wall / CPU", "slow", "<= {}"),
        ("costliest line of PCRE2's test data, s", "worst line", "<= {}"),
    ]
    for what, name, form in rows:
        if name not in worst:
            continue  # no run took that road, or ripgrep is missing
        value = f"{worst[name]:.0%}" if name == "flat" else f"{worst[name]:.2f}"
        print(f"| {what} | {form.format(TARGETS[name])} | {value} | "
              f"{'yes' if worst[name] <= TARGETS[name] else 'no'} |")
    print_limit_rows(worst)
    print(f"\nAt the end: {load()}.")


if __name__ == "__main__":
    main()
