"""Times tools as whole processes, in turns, and sums up what they found: the bench's one way of
timing, for grep, ripgrep, ugrep, our drivers and the floor alike (see run.py)."""
import os
import random
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

# Every tool runs in the C locale, so that grep matches bytes as we do.
C_LOCALE = dict(os.environ, LC_ALL="C")


class Refused(Exception):
    """A tool that cannot take the pattern (ripgrep's own engine has no look-around)."""


@dataclass
class Sample:
    """One run of a tool: its whole process's seconds on the clock, the lines it counted (None
    for the floor) and, for our drivers, the fields it printed (its own time among them)."""
    seconds: float
    count: int | None
    fields: dict = field(default_factory=dict)


def fields_of(out):
    return dict(item.split("=", 1) for item in out.split())


@dataclass
class Tool:
    """A command that counts the lines of a file that match a pattern, or reads the file (the
    floor). `command` makes its arguments from the file and the pattern; `kind` says how to read
    what it prints: "count" (a number; nothing for none, as ripgrep prints), "fields" (NAME=VALUE,
    the count in `lines`) or "floor" (NAME=VALUE, no count)."""
    name: str
    command: object
    kind: str = "count"
    # Shown in the tables' list of commands.
    shown: str = ""
    # Whether a warm-up that takes too long may stand for all its runs (a peer that only a few
    # patterns make slow, never ours or grep, against which every row is judged).
    may_run_once: bool = False

    def run(self, path, pattern):
        argv = self.command(path, pattern)
        start = time.perf_counter()
        result = subprocess.run(argv, capture_output=True, text=True, env=C_LOCALE)
        seconds = time.perf_counter() - start
        if self.kind == "count":
            if result.returncode not in (0, 1):
                said = result.stderr.strip().splitlines() or ["no word"]
                reason = next((line for line in said if line.startswith("error:")), said[-1])
                raise Refused(f"{self.name} cannot take {pattern!r}: {reason}")
            return Sample(seconds, int(result.stdout or 0))
        if result.returncode != 0:
            sys.exit(f"{' '.join(argv)} failed with status {result.returncode}: "
                     f"{result.stderr.strip()}")
        fields = fields_of(result.stdout)
        count = int(fields["lines"]) if self.kind == "fields" else None
        return Sample(seconds, count, fields)


@dataclass
class Row:
    """What the tools of one row did: each turn's sample of each tool (the tools took turns, the
    order shuffled from turn to turn), the tools that refused the pattern, and those timed once
    only because one run of them takes too long."""
    turns: list
    refused: dict
    once: set

    def samples(self, name):
        return [turn[name] for turn in self.turns if name in turn]

    def has(self, name):
        return bool(self.samples(name))

    def median(self, name, seconds=lambda sample: sample.seconds):
        return statistics.median(seconds(sample) for sample in self.samples(name))

    def spread(self, name):
        """Half the range of the tool's times, relative to their median."""
        times = [sample.seconds for sample in self.samples(name)]
        return (max(times) - min(times)) / 2 / statistics.median(times)

    def counts(self, name):
        return {sample.count for sample in self.samples(name)}

    def ratio(self, name, other):
        """The median of the per-turn ratios of two tools' times (the two shared each turn's
        load); against a tool timed once only, the median of one against it."""
        if other in self.once or name in self.once:
            return self.median(name) / self.median(other)
        return statistics.median(turn[name].seconds / turn[other].seconds
                                 for turn in self.turns if name in turn and other in turn)


def turn_order(tools, run):
    """The order of the tools in turn `run`: shuffled, the same on every machine. A rotation kept
    each tool behind the same one: ours always ran right after ugrep, whose 0.9 s and memory on
    `e` left it 20% slower than its twin, the same program right after it."""
    order = list(tools)
    random.Random(run).shuffle(order)
    return order


def measure(tools, path, pattern, runs, pause=0.0, once_after=None, then_warm=False):
    """Runs each tool once to warm up (the file in the page cache, the binaries loaded), then
    `runs` turns in which each tool runs once, in an order of its own each turn. `pause`:
    seconds of idle before each run. A tool that may run once and whose warm-up took over
    `once_after` seconds is timed by it alone. `then_warm`: each run after a pause is followed at
    once by a second one; returns the rows of the first runs and of the second then."""
    usable, refused, warm_ups = [], {}, {}
    for tool in tools:
        try:
            warm_ups[tool.name] = tool.run(path, pattern)
            usable.append(tool)
        except Refused as refusal:
            refused[tool.name] = str(refusal)
    once = {tool.name for tool in usable if tool.may_run_once and once_after is not None
            and warm_ups[tool.name].seconds > once_after}
    turns, warm_turns = [], []
    for run in range(runs):
        turn, warm_turn = {}, {}
        for tool in turn_order(usable, run):
            if tool.name in once:
                continue
            time.sleep(pause)
            turn[tool.name] = tool.run(path, pattern)
            if then_warm:
                warm_turn[tool.name] = tool.run(path, pattern)
        turns.append(turn)
        warm_turns.append(warm_turn)
    for name in once:
        turns[0][name] = warm_ups[name]
    if then_warm:
        return Row(turns, refused, once), Row(warm_turns, refused, once)
    return Row(turns, refused, once)
