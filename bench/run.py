#!/usr/bin/env python3
"""Times the program's open of a file with a pattern as users meet it, against `grep -aPc`,
ripgrep and ugrep, and the floor under them all, and prints tables with the targets beside the
figures.

Usage: bench/run.py BUILD_DIR [--tables one,two,all,cold,details,reopen,window,cancel,slow,
                              worst,scaling,limits,roads] [--runs N] [--cold-runs N]
                              [--cold-pause S]
                              [--one-core CPUS] [--two-cores CPUS] [--all-cores CPUS]
                              [--sizes 64,256,1024] [--limit-mb 512] [--live-limit-mb 1024]
                              [--only-limits] [--against OTHER_BUILD_DIR]

Every tool is timed the same way: as a whole process, started from here, on the clock. Ours is
bench_open, which opens the file as the window does (LoadAndSearch over the file, the pattern
compiled first) and prints its own time inside the process beside it; the floor is bench_floor,
which maps the file and reads every byte on as many threads as it may run on. All run in the C
locale, on the same file in the page cache, in turns: each tool once to warm up, then --runs turns
in which each runs once, in an order shuffled from turn to turn, so that the load of a shared
machine falls on all alike. The tables give the median time of each with its spread (half the
range of its times, relative to the median), and the medians of the per-turn ratios of ours to
the others. Ours runs twice in every turn, as two tools ("ours" and "twin"): the ratio of the two
shows how far this machine's noise goes. Where one run of ripgrep or ugrep takes over
ONCE_AFTER_S seconds, its warm-up alone times it (marked "1 run"). Every count must equal grep's:
a count of ours that does not is printed as a MISMATCH and the bench ends with status 1 once
done; a reference's is marked beside its time and explained below the table.

The tables (--tables chooses which run; all by default):
- one, two, all: warm, the tools limited to one core, two cores and all cores of the machine (as
  `taskset -c` limits them; --one-core, --two-cores and --all-cores choose which), on the log,
  the real text and (all cores) the long lines;
- cold: all cores, each run after --cold-pause seconds of idle, and once more at once after it,
  so that each tool's cold run has a warm twin in the same turn: by then the host has taken
  memory freed by the last run back, and touching fresh memory costs far more;
- details: ours inside the process on all cores (bench_filter): the time that the window's idle
  thread takes to read a mapped file's pages after the open ('warm-up'), filtering the loaded
  lines again, the peak memory, and which road of the load each open took;
- window: the program under a real X server with a window manager, a file opened through the
  real Open dialog until the lines are painted, beside the core's own time for the same open
  (bench/real_window.py); with --against, the other build's program in the same turns;
- reopen, cancel, slow, worst, scaling: an open after others in one process, a cancel, lines
  that the search gives up on, the costliest lines of PCRE2's own test data, and the time per MB
  over sizes;
- limits: a log three times --limit-mb opened and filtered inside a memory cgroup of that limit
  without swap (made below the bench's own cgroup, and removed with the log afterwards), where
  grep counts it too; then a live log (held open for writing by another process, so copied) four
  times --live-limit-mb inside a cgroup of that limit, which does not fit: ours must not be
  killed, and either counts as grep does or says that the file does not fit. Where no memory
  cgroup can be made, the bench says so and goes on. --only-limits is --tables limits.

Every row says which road of the load each open took: in place (cut and searched where the bytes
lie), in place cut in copies (read a piece at a time into copies, where a first read of mapped
pages costs more than a copy) or read into memory (a file that cannot be mapped under a lease).

The corpora, 256 MB each, are made once into BUILD_DIR/bench-data: the generated log
(make_corpus log), the same with some lines of up to 2 MB (make_corpus long) and real text in
short lines from what this machine's packages ship (make_text_corpus.py).

--against OTHER_BUILD_DIR puts the other build's bench_open beside ours in the warm and cold
tables ("before", a tool like the others, in the same turns; its count must equal grep's too),
with the ratio of ours to it, and runs by default only those tables and the roads table: the
open-and-filter rows of the log and the long lines on each road (bench_filter --road), timed with
this build's bench_filter and the other's in turns within each run, the order rotating from run
to run, which stops where the two count other lines. Build the other from the code before a change
(for instance `git archive` of it into a folder, then `cmake -S . -B build-bench
-DCMAKE_BUILD_TYPE=Release` and its bench_open and bench_filter targets there) to see the change,
within noise or not, before and after in one run.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

import real_window
from timing import C_LOCALE, Tool, fields_of, measure

# The bench's first patterns, which every table and --against take: the log's fields, Latin-1
# and UTF-8 bytes under a caseless pattern, a look-ahead that ripgrep's own engine cannot take.
PATTERNS = [
    "ERROR",
    r"status=5\d\d",
    r"latency=\d{4}ms.*omega",
    "(?i)caf.",
    r"user=(?=a)\w+",
    "worker",
]
# Literals that no byte of PCRE2's start skips to well, a word alternation, a character class
# that starts a match anywhere, a byte on most lines.
TEN_WORDS = "retry|timeout|commit|denied|invalid|overflow|deadlock|corrupt|expired|unreachable"
USER_PATTERNS = PATTERNS + [
    "id=0000",
    "(?i)error|warn|fatal",
    TEN_WORDS,
    r"\w+@\w+\.com",
    "e",
    r"latency=1\d{3}ms.*omega",
]
# The corpora of the warm tables, by shape: the log, the real text; the long lines only on all
# cores, with the first patterns.
CORPORA = ["log", "text"]
LONG_PATTERNS = PATTERNS[:3]
CORPUS_NAMES = {"log": "log", "long": "long lines", "text": "real text"}
CORPUS_MB = 256

# A tool whose warm-up takes longer than this is timed by it alone: ugrep's own engine takes
# 14 s for `\w+@\w+\.com` on the real text.
ONCE_AFTER_S = 2.0

# Fewer rows and runs with memory cold: each run waits first.
COLD_ROWS = [("log", "ERROR"), ("log", r"status=5\d\d"), ("text", "ERROR"), ("text", "e")]
COLD_PAUSE_S = 3.0

# The rows of the table of our own details.
DETAIL_ROWS = ([("log", pattern) for pattern in PATTERNS]
               + [("long", pattern) for pattern in LONG_PATTERNS]
               + [("text", pattern) for pattern in ["ERROR", "(?i)error|warn|fatal", "e"]])

# A file small enough that opening it takes about the start-up alone.
STARTUP_MB = 1

# The opens in one process of each scaling run, the last of them timed: the second still varies
# by up to a third at 1 GB here, the third and later ones no longer.
SCALING_OPENS = 3

# The window's rows: the logs of 256 MB and 1 GiB, a pattern whose few matching lines (28 and 111)
# all fit the view, and one that matches a line in four, whose first lines fill it (the view then
# says so in a box); each the first open of a program, and the few also as its second open, which
# lets the first file's lines go.
WINDOW_FEW = r"status=503 latency=9[89]\d\dms"
WINDOW_ROWS = ([(size, pattern, 1) for size in (256, 1024) for pattern in (WINDOW_FEW, "ERROR")]
               + [(size, WINDOW_FEW, 2) for size in (256, 1024)])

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

# What we aim at; printed beside the figures, never asserted (the machine is shared). Ratios of
# whole processes unless said otherwise.
TARGETS = {
    "one rg": 1.0,      # one core: ours / `rg -c -j1`, every pattern and corpus
    "one grep": 0.6,    # one core: ours / `grep -aPc`
    "one floor": 1.5,   # one core: ours / the floor, where under 1% of the lines match
    "two rg": 0.6,      # two cores: ours / rg
    "all rg text": 0.5,  # all cores: ours / rg on the real text
    "warm": 0.6,        # all cores: ours / grep on the log
    "warm long": 0.7,   # the same on the long lines
    "rg": 1.0,          # all cores: ours / rg on the log
    "cold warm": 1.3,   # ours after a pause / ours at once after it
    "cold": 0.8,        # ours after a pause / grep after a pause
    "again": 0.35,      # filtering the loaded lines again (inside the process) / grep
    "again rg": 0.5,    # the same / rg
    "flat": 0.25,       # time per MB from the smallest to the largest file, spread, for an
                        # open after others in the same process (as in the running program)
    "memory": 1.25,     # peak resident memory / file size
    "own copied": 1.1,  # the program's own peak memory / file size, the file copied
    "own mapped": 0.06,  # the same, the file mapped
    "window": 1.1,      # the real window / the core
    "slow": 0.6,        # wall / CPU time of the slow lines' filter run, on 2 cores
    "worst line": 8.0,  # seconds of the costliest line of PCRE2's own test data (README: about 6)
}
# Where the matching lines are fewer than this share of all, the floor is the target on one core.
FLOOR_SHARE = 0.01

# Runs of bench_filter with all threads and with one.
ALL_THREADS = None
ONE_THREAD = 1


def corpus(build, shape, megabytes):
    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{shape}-{megabytes}MB.log")
    if not os.path.exists(path):
        if shape == "text":
            maker = [sys.executable, os.path.join(os.path.dirname(__file__),
                                                  "make_text_corpus.py")]
        else:
            maker = [os.path.join(build, "bench", "make_corpus"), shape]
        subprocess.run(maker + [str(megabytes), path], check=True)
    return path


def line_count(path):
    """The lines of a corpus, each of which ends in LF."""
    lines = 0
    with open(path, "rb") as file:
        while chunk := file.read(1 << 24):
            lines += chunk.count(b"\n")
    return lines


def bench_filter_command(build, threads=None, own_memory=False, match_bytes=None, opens=1,
                         road=None):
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
    return command


def filter_fields(fields, path, pattern):
    """bench_filter's fields, read; ends the bench where filtering again finds other lines."""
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
    if "own_peak" in fields:
        result["own peak"] = int(fields["own_peak"])
    if int(fields["again_lines"]) != result["lines"]:
        sys.exit(f"{pattern!r} on {path}: the open finds {result['lines']} lines, "
                 f"filtering again {fields['again_lines']}")
    return result


def ours(build, path, pattern, threads, own_memory=False, match_bytes=None, opens=1, road=None):
    """One run of bench_filter, read."""
    command = bench_filter_command(build, threads, own_memory, match_bytes, opens, road)
    out = subprocess.run(command + [path, pattern], check=True, capture_output=True, text=True,
                         env=C_LOCALE).stdout
    return filter_fields(fields_of(out), path, pattern)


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


# The tools of the warm tables. grep in the C locale matches bytes, as we do. ripgrep maps the
# file and searches it in place with its own engine, one thread for one file; in Unicode (its
# default) `.`, `\w` and a caseless letter are UTF-8 characters, so where a pattern meets the
# log's Latin-1 bytes it counts other lines: --no-unicode makes it match bytes, as we do. ugrep
# runs its own engine, which counts as grep does here (its PCRE2, -P, reads UTF-8 as ripgrep in
# Unicode does, and so counts fewer lines of `(?i)caf.` on the log). -a, as grep's, searches a file
# with NUL bytes on as text.
def reference_tools(one_core):
    """grep and those of ripgrep and ugrep that are installed (`make bench` installs them); one
    thread for ripgrep on one core, as the target names it."""
    threads = ["-j1"] if one_core else []
    tools = [Tool("grep", lambda path, pattern: ["grep", "-aPc", pattern, path],
                  shown="grep -aPc")]
    if shutil.which("rg"):
        tools += [Tool("rg", lambda path, pattern: ["rg", "-a", "-c", *threads, pattern, path],
                       shown=" ".join(["rg -a -c", *threads]), may_run_once=True),
                  Tool("rg --no-unicode",
                       lambda path, pattern: ["rg", "-a", "-c", "--no-unicode", *threads,
                                              pattern, path],
                       shown=" ".join(["rg -a -c --no-unicode", *threads]),
                       may_run_once=True)]
    if shutil.which("ugrep"):
        tools.append(Tool("ugrep", lambda path, pattern: ["ugrep", "-a", "-c", pattern, path],
                          shown="ugrep -a -c", may_run_once=True))
    return tools


RG_FORMS = ["rg", "rg --no-unicode"]


def open_tool(name, build, shown):
    return Tool(name, lambda path, pattern: [os.path.join(build, "bench", "bench_open"), path,
                                             pattern], kind="fields", shown=shown)


def our_tools(build, twin=True, against=None):
    """Our driver as a whole process, its twin, the other build's driver (--against) and the
    floor."""
    tools = [open_tool("ours", build, "bench/bench_open")]
    if twin:
        tools.append(open_tool("twin", build, "bench/bench_open again"))
    if against:
        tools.append(open_tool("before", against, f"{against}/bench/bench_open"))
    tools.append(Tool("floor", lambda path, _: [os.path.join(build, "bench", "bench_floor"), path],
                      kind="floor", shown="bench/bench_floor"))
    return tools


class Pages:
    """The page size behind the file's buffer in every run of bench_filter, so that a fall back
    to small pages is never silent."""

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
        # Made for these rows and removed after them; a corpus made before for another table stays.
        made = not os.path.exists(os.path.join(build, "bench-data", f"log-{size_mb}MB.log"))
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
            if made:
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
    """The rows of the closing table for the files larger than a memory cgroup allows."""
    if worst.get("limited") is not None:
        print(f"| a file {LIMIT_FACTOR} x a memory cgroup's limit, open and filter | grep's count, "
              f"not killed | {worst['limited']} | | | "
              f"{'yes' if worst['limited'] == 'met' else 'no'} |")
    if worst.get("live") is not None:
        print(f"| a live log {LIVE_FACTOR} x a memory cgroup's limit, open and filter | grep's "
              f"count or the message that it does not fit, not killed | {worst['live']} | | | "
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
    print(f"\n## Roads: this build ({args.build}) against {args.against} inside the process "
          f"(bench_filter), {args.runs} runs of "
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
                print(f"| {label} | {cell_text(f'`{pattern}`')} | {road_taken(roads)} | "
                      f"{thread_count} | "
                      f"{next(iter(lines))} | {ms(median(times['this']))} | "
                      f"{ms(median(times['other']))} | {median(ratios):.3f} |", flush=True)
    print(f"\nMedian of all {len(every_ratio)} per-run ratios (this / other): "
          f"{statistics.median(every_ratio):.3f}.")



class Report:
    """What the tables found against the targets: the worst value of each, where it was, how many
    rows met it; the counts of ours that differ from grep's; the rows of the memory limits."""

    def __init__(self):
        self.worst = {}  # target -> (value, where)
        self.met = {}  # target -> [rows met, rows]
        self.mismatches = []
        self.limits = {}

    def keep(self, name, value, where=""):
        if name not in self.worst or value > self.worst[name][0]:
            self.worst[name] = (value, where)
        tally = self.met.setdefault(name, [0, 0])
        tally[0] += value <= TARGETS[name]
        tally[1] += 1

    def mismatch(self, message):
        message = f"MISMATCH: {message}"
        print(message, flush=True)
        print(message, file=sys.stderr, flush=True)
        self.mismatches.append(message)


def parse_cpus(text):
    """The CPUs of a list as the kernel and taskset write it: "0-3,6"."""
    cpus = set()
    for part in text.strip().split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def cpu_list(cpus):
    """The CPUs, as taskset takes them."""
    parts, ordered = [], sorted(cpus)
    start = previous = ordered[0]
    for cpu in ordered[1:] + [None]:
        if cpu is not None and cpu == previous + 1:
            previous = cpu
            continue
        parts.append(str(start) if start == previous else f"{start}-{previous}")
        if cpu is not None:
            start = previous = cpu
    return ",".join(parts)


def online_cpus():
    with open("/sys/devices/system/cpu/online") as online:
        return parse_cpus(online.read())


class OnCpus:
    """Limits this process, and so every tool it starts, to `cpus` while it lasts, as
    `taskset -c` would limit each of them."""

    def __init__(self, cpus):
        self.cpus = cpus

    def __enter__(self):
        self.before = os.sched_getaffinity(0)
        os.sched_setaffinity(0, self.cpus)

    def __exit__(self, *_):
        os.sched_setaffinity(0, self.before)


def time_cell(row, name):
    if not row.has(name):
        return "-"
    if name in row.once:
        return f"{ms(row.median(name))} (1 run)"
    return f"{ms(row.median(name))} ±{row.spread(name):.0%}"


def inside(sample):
    """Our driver's own time, inside its process."""
    return float(sample.fields["open"])


def check_counts(row, label, report, notes, ours_names=("ours", "twin", "before")):
    """Every tool's count against grep's: ours loudly, the others in `notes`. Returns the names
    of the tools that counted otherwise."""
    expected = row.counts("grep")
    if len(expected) != 1:
        report.mismatch(f"grep counts {sorted(expected)} lines of {label} in different runs")
    differing = set()
    for name in {name for turn in row.turns for name in turn} - {"grep", "floor"}:
        counted = row.counts(name)
        if counted == expected:
            continue
        differing.add(name)
        said = f"{name} counts {sorted(counted)} lines of {label}, grep {sorted(expected)}"
        if name in ours_names:
            report.mismatch(said)
        else:
            notes.append(f"{said}.")
            if name in COUNT_NOTES:
                notes.append(COUNT_NOTES[name])
    for name in ours_names:
        undecided = {sample.fields.get("undecided", "0") for sample in row.samples(name)}
        if undecided - {"0"}:
            notes.append(f"{name} gave up on {sorted(undecided)} lines of {label}.")
    return differing


# Why a reference counts lines otherwise than grep, where that is known.
COUNT_NOTES = {
    "rg": "ripgrep in Unicode reads UTF-8: `.`, `\\w` and caseless letters skip the Latin-1 "
          "bytes that grep in the C locale and we match; `rg --no-unicode` reads bytes.",
    "ugrep": "ugrep's count differs by a fault of its own.",
}


def best_rg(row, differing):
    """The faster of the ripgrep forms that count as grep does, or None."""
    forms = [name for name in RG_FORMS if row.has(name) and name not in differing]
    return min(forms, key=row.median) if forms else None


def ratio_cell(value):
    return "-" if value is None else f"{value:.2f}"


def targets_cell(checks):
    """The targets of a row, each met or missed."""
    return "; ".join(f"{what} <= {TARGETS[name]}: {'met' if value <= TARGETS[name] else 'MISSED'}"
                     for name, what, value in checks if value is not None) or "-"


def print_table_header(header):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))


def cell_text(cell):
    """A table cell's text: a '|' of a pattern would end the cell, even inside a code span."""
    return str(cell).replace("|", "\\|")


def print_cells(cells):
    print("| " + " | ".join(cell_text(cell) for cell in cells) + " |", flush=True)


def print_notes(notes):
    """Each note once, in the order first noted: a peer that refuses a pattern, or counts other
    lines for a reason of its own, does so on every corpus."""
    for note in dict.fromkeys(notes):
        print(f"NOTE: {note}")
    notes.clear()


def print_commands(tools):
    print("Commands (each `LC_ALL=C`, then the pattern and the file): "
          + "; ".join(f"{tool.name} = `{tool.shown}`" for tool in tools) + ".")


def table_tools(args, references, twin=True):
    """The tools of a table of whole processes: the references, ours (and its twin), the other
    build's (--against) and the floor; the names of the references, and of the other build's."""
    tools = references + our_tools(args.build, twin=twin, against=args.against)
    return tools, [tool.name for tool in references], ["before"] if args.against else []


def warm_table(args, report, which, cpus):
    """A table of every pattern on the log and the real text (and on all cores the long lines),
    the tools limited to `cpus`, warm."""
    title = {"one": "one core", "two": "two cores", "all": "all cores"}[which]
    tools, names, against = table_tools(args, reference_tools(which == "one"))
    print(f"\n## Warm, {title}: `taskset -c {cpu_list(cpus)}` ({len(cpus)} of "
          f"{os.cpu_count()} cores), {args.runs} turns\n")
    print(f"At the start: {load()}.")
    print_commands(tools)
    print("Times in ms: median ±spread (half the range, of the median). 'inside' is ours' own "
          "time within its process, 'twin' ours once more in each turn (twin / ours shows the "
          "noise). Ratios: medians of the per-turn ratios; 'ours / rg' against the faster of the "
          "ripgrep forms that count as grep does. 'lines' gives the share of all lines that "
          "match.\n")
    header = (["corpus", "pattern", "lines"] + [f"{name} ms" for name in names]
              + ["ours ms", "inside ms", "twin ms"] + [f"{name} ms" for name in against]
              + ["floor ms", "ours / grep", "ours / rg", "ours / floor", "twin / ours"]
              + [f"ours / {name}" for name in against] + ["targets", "road"])
    print_table_header(header)
    rows = [(shape, pattern) for shape in CORPORA for pattern in USER_PATTERNS]
    if which == "all":
        rows += [("long", pattern) for pattern in LONG_PATTERNS]
    notes, noise, threads = [], [], set()
    started = time.perf_counter()
    with OnCpus(cpus):
        for shape, pattern in rows:
            path = corpus(args.build, shape, args.corpus_mb)
            label = f"`{pattern}` on the {CORPUS_NAMES[shape]}"
            row = measure(tools, path, pattern, args.runs, once_after=ONCE_AFTER_S)
            notes.extend(row.refused.values())
            differing = check_counts(row, label, report, notes)
            lines = next(iter(row.counts("grep")))
            share = lines / line_count(path)
            rg = best_rg(row, differing)
            ratios = {"grep": row.ratio("ours", "grep"), "floor": row.ratio("ours", "floor"),
                      "rg": row.ratio("ours", rg) if rg else None}
            noise.append(row.ratio("twin", "ours"))
            threads |= {sample.fields["threads"] for sample in row.samples("ours")}
            if which == "one":
                checks = [("one rg", "rg", ratios["rg"]), ("one grep", "grep", ratios["grep"])]
                if share < FLOOR_SHARE:
                    checks.append(("one floor", "floor", ratios["floor"]))
            elif which == "two":
                checks = [("two rg", "rg", ratios["rg"])]
            elif shape == "text":
                checks = [("all rg text", "rg", ratios["rg"])]
            elif shape == "log":
                checks = [("warm", "grep", ratios["grep"]), ("rg", "rg", ratios["rg"])]
            else:
                checks = [("warm long", "grep", ratios["grep"])]
            for name, _, value in checks:
                if value is not None:
                    report.keep(name, value, label)
            cells = ([CORPUS_NAMES[shape], f"`{pattern}`", f"{lines} ({share:.2%})"]
                     + [time_cell(row, name) + (" ≠" if name in differing else "")
                        for name in names]
                     + [time_cell(row, "ours"), ms(row.median("ours", inside)),
                        time_cell(row, "twin")] + [time_cell(row, name) for name in against]
                     + [time_cell(row, "floor"), ratio_cell(ratios["grep"]),
                        ratio_cell(ratios["rg"]), ratio_cell(ratios["floor"]),
                        f"{noise[-1]:.2f}"]
                     + [f"{row.ratio('ours', name):.2f}" for name in against]
                     + [targets_cell(checks),
                        road_taken({sample.fields["road"] for sample in row.samples("ours")})])
            print_cells(cells)
    print(f"\nOurs ran on {', '.join(sorted(threads))} threads. '≠': counts other lines than "
          "grep (below).")
    print_notes(notes)
    deviations = sorted(abs(value - 1) for value in noise)
    print(f"Noise: twin / ours from {min(noise):.2f} to {max(noise):.2f}; half the rows within "
          f"{statistics.median(deviations):.0%} of 1.")
    print(f"At the end: {load()}; the table took {time.perf_counter() - started:.0f} s.")


def cold_table(args, report, cpus):
    """A few rows on all cores, each run after a pause, and again at once after it."""
    tools, names, against = table_tools(
        args, [tool for tool in reference_tools(False) if tool.name in ("grep", "rg --no-unicode")],
        twin=False)
    print(f"\n## Cold, all cores: `taskset -c {cpu_list(cpus)}`, each run after "
          f"{args.cold_pause:g} s of idle, then once more at once ({args.cold_runs} turns)\n")
    print(f"At the start: {load()}.")
    print_commands(tools)
    print("Times in ms of the runs after the pause: median ±spread. 'cold / warm': the medians of "
          "the per-turn ratios of each run after the pause to the one at once after it.\n")
    header = (["corpus", "pattern", "lines"] + [f"{name} ms" for name in names]
              + ["ours ms", "inside ms"] + [f"{name} ms" for name in against]
              + ["floor ms", "ours / grep"]
              + (["ours / rg"] if "rg --no-unicode" in names else [])
              + [f"ours / {name}" for name in against]
              + [f"cold / warm: {name}" for name in names]
              + ["cold / warm: ours", "cold / warm: inside"]
              + [f"cold / warm: {name}" for name in against]
              + ["cold / warm: floor", "targets", "road"])
    print_table_header(header)
    notes = []
    started = time.perf_counter()
    with OnCpus(cpus):
        for shape, pattern in COLD_ROWS:
            path = corpus(args.build, shape, args.corpus_mb)
            label = f"`{pattern}` on the {CORPUS_NAMES[shape]}, cold"
            cold, warm = measure(tools, path, pattern, args.cold_runs, pause=args.cold_pause,
                                 then_warm=True)
            notes.extend(cold.refused.values())
            ours_names = ("ours", *against)
            differing = check_counts(cold, label, report, notes, ours_names=ours_names)
            check_counts(warm, f"`{pattern}` on the {CORPUS_NAMES[shape]}", report, notes,
                         ours_names=ours_names)

            def cold_over_warm(name, seconds=lambda sample: sample.seconds):
                if not cold.has(name):
                    return None
                return statistics.median(seconds(c) / seconds(w) for c, w in
                                         zip(cold.samples(name), warm.samples(name)))

            ratios = [cold.ratio("ours", "grep")]
            if "rg --no-unicode" in names:
                usable = cold.has("rg --no-unicode") and "rg --no-unicode" not in differing
                ratios.append(cold.ratio("ours", "rg --no-unicode") if usable else None)
            ratios += [cold.ratio("ours", name) for name in against]
            checks = [("cold warm", "cold / warm", cold_over_warm("ours")),
                      ("cold", "grep", ratios[0])]
            for name, _, value in checks:
                report.keep(name, value, label)
            cells = ([CORPUS_NAMES[shape], f"`{pattern}`", next(iter(cold.counts("grep")))]
                     + [time_cell(cold, name) + (" ≠" if name in differing else "")
                        for name in names]
                     + [time_cell(cold, "ours"), ms(cold.median("ours", inside))]
                     + [time_cell(cold, name) for name in against]
                     + [time_cell(cold, "floor")] + [ratio_cell(value) for value in ratios]
                     + [ratio_cell(cold_over_warm(name)) for name in names]
                     + [ratio_cell(cold_over_warm("ours")),
                        ratio_cell(cold_over_warm("ours", inside))]
                     + [ratio_cell(cold_over_warm(name)) for name in against]
                     + [ratio_cell(cold_over_warm("floor")), targets_cell(checks),
                        road_taken({sample.fields["road"] for sample in cold.samples("ours")})])
            print_cells(cells)
    print()
    print_notes(notes)
    print(f"At the end: {load()}; the table took {time.perf_counter() - started:.0f} s.")


def details_table(args, report, cpus):
    """Ours inside the process (bench_filter) on all cores: the warm-up, filtering again, the
    memory and the road, beside grep and rg."""
    references = [tool for tool in reference_tools(False)
                  if tool.name in ("grep", "rg --no-unicode")]
    rg = "rg --no-unicode" if len(references) > 1 else None
    tools = references + [Tool("ours", lambda path, pattern: bench_filter_command(args.build)
                               + [path, pattern], kind="fields")]
    runs = min(args.runs, 3)
    print(f"\n## Ours inside the process, all cores: `taskset -c {cpu_list(cpus)}`, {runs} turns"
          "\n")
    print(f"At the start: {load()}.")
    print_commands(tools[:-1] + [Tool("ours", None, shown="bench/bench_filter")])
    print("'open' is the open and filter inside the process (as 'inside' above, here by "
          "bench_filter); 'warm-up' the time that the window's idle thread then takes to read "
          "the pages of a mapped file (the user's next pattern comes later); 'again' filters the "
          "loaded lines once more after it, the pattern compiled afresh, against the whole "
          "processes of grep and rg on the file; 'own peak' is the program's own memory at its "
          "peak during the open (anonymous and shared memory, without the pages of a mapped "
          "file, which are the page cache's), from one more run that is not timed and keeps the "
          "matches that the window's view holds, as the program does; 'every match' keeps them "
          "all, as the timed runs do to count them.\n")
    print_table_header(["corpus", "pattern", "lines", "open ms", "warm-up ms", "again ms",
                        "again / grep", "again / rg", "peak RSS / file", "own peak / file",
                        "own peak / file (every match)", "road"])
    pages, notes = Pages(), []
    started = time.perf_counter()
    with OnCpus(cpus):
        for shape, pattern in DETAIL_ROWS:
            path = corpus(args.build, shape, args.corpus_mb)
            label = f"`{pattern}` on the {CORPUS_NAMES[shape]}"
            row = measure(tools, path, pattern, runs)
            notes.extend(row.refused.values())
            differing = check_counts(row, label, report, notes, ours_names=("ours",))
            results = [filter_fields(sample.fields, path, pattern)
                       for sample in row.samples("ours")]
            for result in results:
                pages.add(label, result)

            def again_over(name):
                return statistics.median(float(turn["ours"].fields["again"]) / turn[name].seconds
                                         for turn in row.turns)

            again = {"grep": again_over("grep")}
            if rg and row.has(rg) and rg not in differing:
                again["rg"] = again_over(rg)
            size = os.path.getsize(path)
            memory = max(result["peak"] for result in results) / size
            own = ours(args.build, path, pattern, None, own_memory=True, match_bytes=VIEW_CAPACITY)
            every = ours(args.build, path, pattern, None, own_memory=True)
            report.keep("again", again["grep"], label)
            if "rg" in again:
                report.keep("again rg", again["rg"], label)
            report.keep("memory", memory, label)
            report.keep(f"own {own['file']}", own["own peak"] / size, label)

            def median_of(field):
                return ms(statistics.median(result[field] for result in results))

            print_cells([CORPUS_NAMES[shape], f"`{pattern}`", results[0]["lines"],
                         median_of("open"), median_of("warm"), median_of("again"),
                         f"{again['grep']:.2f}", ratio_cell(again.get("rg")), f"{memory:.2f}",
                         f"{own['own peak'] / size:.2f}", f"{every['own peak'] / size:.2f}",
                         road_taken({result["road"] for result in results}
                                    | {own["road"], every["road"]})])
    print()
    print_notes(notes)
    pages.report()
    print(f"Targets: again <= {TARGETS['again']} x grep, <= {TARGETS['again rg']} x rg; peak RSS "
          f"<= {TARGETS['memory']} x file; own peak <= {TARGETS['own copied']} x file copied, "
          f"<= {TARGETS['own mapped']} mapped.")
    print(f"At the end: {load()}; the table took {time.perf_counter() - started:.0f} s.")


def reopen_table(args):
    log = corpus(args.build, "log", args.corpus_mb)
    print("\n## Opening one file after another in one process, memory cold (5 s before each "
          "open; the previous list lives until the next is loaded, as in the window)\n")
    print("| corpus | 1st open ms | 2nd open ms | 3rd open ms | 4th open ms |")
    print("|---|---|---|---|---|")
    times = reopen(args.build, log, 4, 5)
    print(f"| log {args.corpus_mb} MB | " + " | ".join(ms(t) for t in times) + " |", flush=True)
    print("\nFrom the third open on, the memory of the one before last serves again.")


def window_table(args, report):
    """The open through the real window (bench/real_window.py) beside the core's own time for the
    same open (bench_open, keeping what the view keeps), in turns; with --against, the other
    build's window in the same turns."""
    print("\n## Window level: the program under Xvfb with openbox, a file opened through the real "
          "Open dialog (its name typed, Return), from the Return until the view has painted the "
          "lines, against the core's own time inside bench_open for the same open (the matching "
          "lines the view holds)\n")
    programs = [("ours", os.path.join(args.build, "regex-filter"))]
    if args.against:
        programs.append(("before", os.path.join(args.against, "regex-filter")))
    header = "| corpus | pattern | lines shown | core ms |"
    for name, _ in programs:
        header += f" {name} ms | {name} / core | {name}: dialog, start, load, show ms |"
    if args.against:
        header += " ours / before |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    with real_window.Display() as display:
        for size, pattern, opens in WINDOW_ROWS:
            path = corpus(args.build, "log", size)
            name = f"log {size} MB" + (", a second open" if opens > 1 else "")
            window_row(args, report, display, programs, path, name, pattern, opens)
    print(f"\nThe window's time is split at its trace's marks: the dialog's end (Return until it "
          f"has closed), the start of the load's work, the load, and the showing (the lines "
          f"handed to the view until it has painted them, which takes the lines of the file "
          f"before in a second open). Medians of {args.runs} turns, each a program of its own "
          f"(a second open: the second of two in one program, timed against the core's first); "
          f"the ratios are medians of the per-turn ratios. Target: window / core <= "
          f"{TARGETS['window']}.")


def window_row(args, report, display, programs, path, corpus_name, pattern, opens):
    core_command = [os.path.join(args.build, "bench", "bench_open"), "--match-bytes",
                    str(VIEW_CAPACITY), path, pattern]

    def core():
        out = subprocess.run(core_command, check=True, capture_output=True, text=True,
                             env=C_LOCALE).stdout
        return fields_of(out)

    def through_window(program):
        return display.open_file(program, path, pattern, {"LC_ALL": "C"}, opens)

    core()  # warm-up
    for _, program in programs:
        through_window(program)
    core_times, waits, parts, shown_lines = [], {}, {}, set()
    for _ in range(args.runs):
        turn = [("core", None)] + programs
        random.shuffle(turn)
        for name, program in turn:
            if program is None:
                fields = core()
                core_times.append(float(fields["open"]))
                shown_lines.add(int(fields["lines"]))
                continue
            marks = through_window(program)
            shown_lines.add(real_window.shown(marks))
            waits.setdefault(name, []).append(real_window.waited(marks))
            parts.setdefault(name, []).append(real_window.parts(marks))
    # Where the matching lines overflow the view, the core keeps the first that does not fit, for
    # the view to report that it is full, and the view shows one line fewer.
    if len(shown_lines) != 1 and not (len(shown_lines) == 2
                                      and max(shown_lines) - min(shown_lines) == 1):
        report.mismatch(f"{pattern!r} on {path}: the view and the core keep other lines: "
                        f"{sorted(shown_lines)}")
    row = f"| {corpus_name} | `{pattern}` | {min(shown_lines)} | " \
          f"{ms(statistics.median(core_times))} |"
    for name, _ in programs:
        ratio = statistics.median(w / c for w, c in zip(waits[name], core_times))
        if name == "ours":
            report.keep("window", ratio, f"`{pattern}` on the {corpus_name}")
        split = ", ".join(ms(statistics.median(part)) for part in zip(*parts[name]))
        row += f" {ms(statistics.median(waits[name]))} | {ratio:.2f} | {split} |"
    if args.against:
        ratio = statistics.median(o / b for o, b in zip(waits["ours"], waits["before"]))
        row += f" {ratio:.2f} |"
    print(row, flush=True)


def cancel_table(args):
    print("\n## A runaway pattern, `(a+)+$` on 100 lines of 41 bytes, opened through the real "
          "main window (offscreen) and cancelled as soon as the progress dialog shows\n")
    print("| progress dialog up after ms | control back after Cancel ms |")
    print("|---|---|")
    ups, backs = zip(*(cancel(args.build) for _ in range(args.runs)))
    print(f"| {ms(statistics.median(ups))} | {ms(statistics.median(backs))} |", flush=True)
    print("\nTarget: up within 500 ms, back within 500 ms.")


def slow_table(args, report):
    print(f"\n## Slow lines: `(a+)+$` on {SLOW_LINES} lines of 41 bytes, each of which the "
          "search gives up on, filtered once on every core; the progress as the dialog shows "
          "it, in thousandths\n")
    print("| wall s | CPU s | wall / CPU | longest the bar stood still s |")
    print("|---|---|---|---|")
    wall_s, cpu_s, still_s = slow_lines(args.build)
    print(f"| {wall_s:.1f} | {cpu_s:.1f} | {wall_s / cpu_s:.2f} | {still_s:.2f} |", flush=True)
    report.keep("slow", wall_s / cpu_s)
    print(f"\nTarget: wall / CPU <= {TARGETS['slow']} on 2 cores; the bar moves at least once a "
          "second.")


def worst_line_table(args, report):
    print("\n## The costliest lines of PCRE2's own test data: every pattern of testinput1 and "
          "testinput2 that the program can take against every distinct subject of them, each line "
          "searched alone as the program's searcher does, on every core; the three costliest "
          "timed again, alone\n")
    found = pcre2_lines(args.build)
    if found is None:
        print("Debian's source of PCRE2 cannot be had here (scripts/debian-source): nothing "
              "measured.")
        return
    fields, costliest = found
    print("| line s | result | line bytes | pattern |")
    print("|---|---|---|---|")
    for seconds, result, length, pattern in costliest[:3]:
        shown = (pattern if len(pattern) <= 60 else pattern[:57] + "...").replace("|", "\\|")
        print(f"| {seconds:.2f} | {result} | {length} | `{shown}` |")
    report.keep("worst line", float(fields["worst"]))
    print(f"\n{fields['lines']} lines of {fields['patterns']} patterns, {fields['gave_up']} "
          f"given up; {fields['over_1s']} took more than a second (on every core); "
          f"{float(fields['cpu']):.0f} s of CPU time in all.")
    print(f"Target: the costliest line within {TARGETS['worst line']:.0f} s.")


def scaling_table(args, report):
    sizes = [int(s) for s in args.sizes.split(",")]
    runs = max(3, args.runs // 2)
    print(f"\n## Scaling: `{PATTERNS[1]}` on the log, all threads, warm, {runs} turns\n")
    print(f"Each run of bench_filter opens the file {SCALING_OPENS} times in one process and "
          "times the last inside the process, which runs as opens do in the running program "
          "once it has opened files before, in memory that the opens before it touched. The "
          "first open also pays the start-up of the process (the first touch of its memory and "
          "code, oneTBB's first threads), which the "
          f"{STARTUP_MB} MB file shows nearly alone. grep's time per MB (its whole process) shows "
          "how this machine itself scales.\n")
    print("| size MB | lines | ours ms | ms per MB | first open ms per MB | grep ms per MB | "
          "peak RSS / file | own peak / file | own peak / file (every match) | road |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    tools = [reference_tools(False)[0],
             Tool("ours", lambda path, pattern: bench_filter_command(args.build,
                                                                     opens=SCALING_OPENS)
                  + [path, pattern], kind="fields")]
    pages, notes = Pages(), []
    per_mb, first_per_mb, grep_per_mb = [], [], []
    for size in [STARTUP_MB] + sizes:
        path = corpus(args.build, "log", size)
        label = f"`{PATTERNS[1]}` on the log of {size} MB"
        row = measure(tools, path, PATTERNS[1], runs)
        check_counts(row, label, report, notes, ours_names=("ours",))
        results = [filter_fields(sample.fields, path, PATTERNS[1])
                   for sample in row.samples("ours")]
        ours_s = statistics.median(result["open"] for result in results)
        first_s = statistics.median(result["first open"] for result in results)
        road = road_taken({result["road"] for result in results})
        if size == STARTUP_MB:
            # Not reported among the pages: a file below memory::kLargeBlock is on small pages by
            # design.
            print(f"| {size} | {results[0]['lines']} | {ms(ours_s)} | {ours_s * 1000 / size:.3f} "
                  f"| {first_s * 1000 / size:.3f} | | | | | {road} |", flush=True)
            continue
        for result in results:
            pages.add(label, result)
        per_mb.append(ours_s * 1000 / size)
        first_per_mb.append(first_s * 1000 / size)
        grep_per_mb.append(row.median("grep") * 1000 / size)
        memory = max(result["peak"] for result in results) / os.path.getsize(path)
        own = ours(args.build, path, PATTERNS[1], None, own_memory=True, match_bytes=VIEW_CAPACITY,
                   opens=SCALING_OPENS)
        every = ours(args.build, path, PATTERNS[1], None, own_memory=True, opens=SCALING_OPENS)
        file_size = os.path.getsize(path)
        report.keep("memory", memory, label)
        report.keep(f"own {own['file']}", own["own peak"] / file_size, label)
        print(f"| {size} | {results[0]['lines']} | {ms(ours_s)} | {per_mb[-1]:.3f} | "
              f"{first_per_mb[-1]:.3f} | {grep_per_mb[-1]:.3f} | {memory:.2f} | "
              f"{own['own peak'] / file_size:.2f} | {every['own peak'] / file_size:.2f} | "
              f"{road} |", flush=True)

    def spread(values):
        return max(values) / min(values) - 1

    report.keep("flat", spread(per_mb))
    print(f"\nTime per MB spreads {spread(per_mb):.0%} from the least to the most; "
          f"{spread(first_per_mb):.0%} for the first open of a process; grep's "
          f"{spread(grep_per_mb):.0%}.")
    print_notes(notes)
    pages.report()
    print(f"Target: within {TARGETS['flat']:.0%}; peak RSS <= {TARGETS['memory']} x file; "
          f"own peak <= {TARGETS['own copied']} x file copied, <= {TARGETS['own mapped']} mapped.")


# The rows of the closing table: what, the target's name, how its limit reads.
SUMMARY = [
    ("one core: ours / `rg -c -j1`, every row", "one rg", "<= {}"),
    ("one core: ours / `grep -aPc`", "one grep", "<= {}"),
    ("one core: ours / the floor, under 1% of the lines matching", "one floor", "<= {}"),
    ("two cores: ours / rg", "two rg", "<= {}"),
    ("all cores: ours / rg, real text", "all rg text", "<= {}"),
    ("all cores: ours / grep, log", "warm", "<= {}"),
    ("all cores: ours / rg, log", "rg", "<= {}"),
    ("all cores: ours / grep, long lines", "warm long", "<= {}"),
    ("cold: ours after a pause / at once after it", "cold warm", "<= {}"),
    ("cold: ours / grep, both after a pause", "cold", "<= {}"),
    ("filter again (inside) / grep", "again", "<= {}"),
    ("filter again (inside) / rg", "again rg", "<= {}"),
    ("time per MB, spread over the sizes, an open after others", "flat", "<= {:.0%}"),
    ("peak RSS / file", "memory", "<= {}"),
    ("own peak / file, the file copied", "own copied", "<= {}"),
    ("own peak / file, the file mapped", "own mapped", "<= {}"),
    ("window / core", "window", "<= {}"),
    ("slow lines, wall / CPU", "slow", "<= {}"),
    ("costliest line of PCRE2's test data, s", "worst line", "<= {}"),
]


def print_summary(report):
    print("\n## Against the targets (the worst row of each, and how many rows met it; printed, "
          "not asserted)\n")
    print("| what | target | worst | where | rows met | met |")
    print("|---|---|---|---|---|---|")
    for what, name, form in SUMMARY:
        if name not in report.worst:
            continue  # not measured: its table did not run, no run took that road, or no rg
        value, where = report.worst[name]
        met, rows = report.met[name]
        shown = f"{value:.0%}" if name == "flat" else f"{value:.2f}"
        print(f"| {what} | {form.format(TARGETS[name])} | {shown} | {cell_text(where)} | "
              f"{met} of {rows} | "
              f"{'yes' if value <= TARGETS[name] else 'no'} |")
    print_limit_rows(report.limits)


TABLES = ["one", "two", "all", "cold", "details", "reopen", "window", "cancel", "slow", "worst",
          "scaling", "limits", "roads"]
# The tables that --against runs unless --tables says otherwise: those that time the other build
# beside this one.
AGAINST_TABLES = ["one", "two", "all", "cold", "roads"]


def versions():
    """The first line of each reference tool's --version."""
    said = []
    for tool in ["grep", "rg", "ugrep"]:
        if shutil.which(tool):
            out = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
            said.append(out.splitlines()[0] if out else tool)
        else:
            said.append(f"{tool}: not installed, its columns are left out (Debian's package "
                        "brings it: scripts/install-deps --bench)")
    return "; ".join(said)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--tables", help="which tables to run, of " + ",".join(TABLES)
                        + " (all but roads by default; with --against, "
                        + ",".join(AGAINST_TABLES) + ")")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold-runs", type=int, default=3)
    parser.add_argument("--cold-pause", type=float, default=COLD_PAUSE_S,
                        help="seconds of idle before each cold run")
    parser.add_argument("--one-core", default="0", help="the CPU of the one-core table")
    parser.add_argument("--two-cores", default="0,1", help="the CPUs of the two-core table")
    parser.add_argument("--all-cores", help="the CPUs of all cores (all online by default)")
    parser.add_argument("--corpus-mb", type=int, default=CORPUS_MB,
                        help="the size of the corpora of the tables but scaling and limits")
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
    if args.only_limits:
        tables = ["limits"]
    elif args.tables:
        tables = args.tables.split(",")
    else:
        tables = AGAINST_TABLES if args.against else [name for name in TABLES if name != "roads"]
    if "roads" in tables and not args.against:
        parser.error("the roads table compares this build with another: give --against")
    unknown = set(tables) - set(TABLES)
    if unknown:
        parser.error(f"unknown tables: {', '.join(sorted(unknown))}")

    print(f"At the start: {load()}.")
    print(f"Tools: {versions()}.")
    all_cores = parse_cpus(args.all_cores) if args.all_cores else online_cpus()
    report = Report()
    started = time.perf_counter()
    # Every table runs on all cores but those that say otherwise.
    with OnCpus(all_cores):
        for which, cpus in [("one", parse_cpus(args.one_core)),
                            ("two", parse_cpus(args.two_cores)), ("all", all_cores)]:
            if which in tables:
                warm_table(args, report, which, cpus)
        if "cold" in tables:
            cold_table(args, report, all_cores)
        if "details" in tables:
            details_table(args, report, all_cores)
        if "reopen" in tables:
            reopen_table(args)
        if "window" in tables:
            window_table(args, report)
        if "cancel" in tables:
            cancel_table(args)
        if "slow" in tables:
            slow_table(args, report)
        if "worst" in tables:
            worst_line_table(args, report)
        if "scaling" in tables:
            scaling_table(args, report)
        if "limits" in tables:
            report.limits = memory_limits(args)
        if "roads" in tables:
            side_by_side(args)
    print_summary(report)
    for message in report.mismatches:
        print(message)
    print(f"\nAt the end: {load()}; the bench took {time.perf_counter() - started:.0f} s.")
    sys.exit(1 if report.mismatches else 0)


if __name__ == "__main__":
    main()
