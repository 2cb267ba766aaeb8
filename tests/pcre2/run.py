#!/usr/bin/env python3
"""`make test-pcre2`: the program against the library's own reading, over PCRE2's own test data.

Usage: tests/pcre2/run.py BUILD_DIR [--windows WINDOWS_BUILD_DIR]

Takes testdata/testinput1 and testinput2 of the installed library version from Debian's source
package (scripts/debian-source, cached outside the tree), keeps every pattern and subject that
the program can be given (testdata.py), and for each pattern opens its subjects as a file with
the pattern in the box and filters the loaded lines again (pcre2_roads). Both roads must give
the lines that the library's interpreter gives (pcre2_reference), and the same compile error.
Where the reference gives up on a line (a limit), either answer of the program stands, since it
may decide what the interpreter cannot. Disagreements that are the library's own faults in the
reference are listed in exceptions.json, each with its reason; any other, or a listed one that no
longer occurs, fails the test. Prints a summary.

--windows runs the same check over the Windows build under Wine (scripts/wine-run; run it under
`scripts/wine-run --keep`): its roads against its own library's reading, both in the character
tables of the user's code page, which a Windows program takes whatever its environment says. Its
library is built from Debian's source without the fixes of the Linux build's binary, so that
library's reading is also taken in the C locale (pcre2_reference --c-locale) and set beside the
Linux build's, pattern by pattern: any difference fails the test. What the user's code page
changes against the C locale is counted too.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
INPUTS = ["testinput1", "testinput2"]
COMPILE_ERROR = "TPerlRegEx.Compile() - Error in regex at offset {}: {}"


def source_folder():
    folder = subprocess.run([os.path.join(ROOT, "scripts", "debian-source"), "pcre2",
                             "libpcre2-dev"], check=True, capture_output=True,
                            text=True).stdout.strip()
    return os.path.join(folder, "testdata")


def indices(text):
    return {int(number) for number in text.split()}


def output_lines(path):
    with open(path, encoding="latin-1") as lines:
        for line in lines:
            yield line.rstrip("\n")


def read_reference(path):
    """Per pattern: ("error", message) or ("lines", matching, gave_up)."""
    results = []
    for line in output_lines(path):
        if line.startswith("E "):
            offset, _, message = line[2:].partition(" ")
            results.append(("error", COMPILE_ERROR.format(offset, message)))
        else:
            matching, _, gave_up = line[1:].partition(";")
            results.append(("lines", indices(matching), indices(gave_up)))
    return results


def read_roads(path):
    """Per pattern: ("error", message) or ("roads", {road: (matching, undecided, first)})."""
    results = []
    for line in output_lines(path):
        if line.startswith("E "):
            results.append(("error", line[2:]))
            continue
        matching, _, undecided = line[1:].partition(";")
        count, first = (int(number) for number in undecided.split())
        found = (indices(matching), count, first)
        if line[0] == "O":
            results.append(("roads", {"open": found}))
        else:
            results[-1][1]["filter"] = found
    return results


def read_lines(path):
    with open(path, "rb") as file:
        return file.read().split(b"\n")[:-1]


def compile_difference(reference, roads):
    """How the program's compile differs from the library's, or None."""
    if reference[0] != "error" and roads[0] != "error":
        return None
    if reference == roads:
        return None
    library = reference[1] if reference[0] == "error" else "compiles"
    program = roads[1] if roads[0] == "error" else "compiles"
    return f"the library: {library}; the program: {program}"


def wrong_lines(reference, found):
    """The lines (indices) on which the program reads the pattern otherwise than the reference.
    Where the reference gives up, either answer stands; lines that the program could not decide
    count against it only where the reference decides them."""
    _, matching, gave_up = reference
    program, undecided, first = found
    wrong = (program ^ matching) - gave_up
    if undecided and (first not in gave_up or undecided > len(gave_up - program)):
        wrong.add(first)
    return sorted(wrong)


class Part:
    """One comparison: each pattern of a file against its lines (a folder of files, one for each
    pattern, or one file for all), the reference's reading beside the program's."""

    def __init__(self, data, name, patterns, lines, pieces=1):
        self.name = name
        self.patterns = os.path.join(data, patterns)
        self.lines = os.path.join(data, lines)
        self.data = data
        # The reference reads the patterns in pieces, each a process of its own.
        self.pieces = []
        with open(self.patterns, "rb") as file:
            texts = file.read().split(b"\n")[:-1]
        self.count = len(texts)
        size = -(-len(texts) // pieces)
        for piece in range(pieces):
            path = f"{self.patterns}.{piece}"
            with open(path, "wb") as file:
                chosen = texts[piece * size:(piece + 1) * size]
                file.write(b"".join(text + b"\n" for text in chosen))
            self.pieces.append(path)

    def start(self, roads, references, environment):
        """Starts the roads (a command before the patterns and the lines) and, for each of
        `references` (a name and a command), the reference over every piece."""
        self.runs = []
        self.names = list(references)
        for name, command in references.items():
            for piece in self.pieces:
                out = open(f"{piece}.{name}", "wb")
                self.runs.append((subprocess.Popen(command + [piece, self.lines], stdout=out,
                                                   env=environment), out))
        out = open(os.path.join(self.data, f"{self.name}.roads"), "wb")
        self.runs.append((subprocess.Popen(roads + [self.patterns, self.lines], stdout=out,
                                           env=environment), out))

    def finish(self):
        """Waits for the runs; `readings` then holds each reference's, `reference` the first's."""
        for run, out in self.runs:
            if run.wait() != 0:
                sys.exit(f"{' '.join(run.args)} failed")
            out.close()
        self.readings = {name: [] for name in self.names}
        for name in self.names:
            for piece in self.pieces:
                self.readings[name] += read_reference(f"{piece}.{name}")
        self.reference = self.readings["reference"]
        self.roads = read_roads(os.path.join(self.data, f"{self.name}.roads"))
        if not all(self.count == len(reading) for reading in self.readings.values()) or \
                self.count != len(self.roads):
            sys.exit(f"the programs' outputs do not cover every pattern of {self.patterns}")

    def subjects(self, index):
        if os.path.isdir(self.lines):
            return read_lines(os.path.join(self.lines, str(index)))
        if not hasattr(self, "all_subjects"):
            self.all_subjects = read_lines(self.lines)
        return self.all_subjects


def reading_differences(parts, first, second, named):
    """Where two references read the test data otherwise: for each pattern (named, with its part)
    the subjects on which they do, or its compile where one refuses it; and the pairs counted."""
    differences, pairs = [], 0
    for part in parts:
        for index, (one, other) in enumerate(zip(part.readings[first], part.readings[second])):
            if one == other:
                continue
            if one[0] == other[0] == "lines":
                lines = sorted((one[1] ^ other[1]) | (one[2] ^ other[2]))
                pairs += len(lines)
                subjects = part.subjects(index)
                said = ", ".join(repr(subjects[line].decode("latin-1")) for line in lines[:5])
                more = f" and {len(lines) - 5} more" if len(lines) > 5 else ""
                differences.append(f"{named[index]} ({part.name}): on {said}{more}")
            else:
                said = [reading[1] if reading[0] == "error" else "compiles"
                        for reading in (one, other)]
                differences.append(f"{named[index]} ({part.name}): {said[0]}; {said[1]}")
    return differences, pairs


class Tally:
    def __init__(self):
        self.pairs = self.agree = self.reference_gave_up = 0
        # Where the reference gave up: what the program did.
        self.program_matched = self.program_gave_up = 0


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("--windows", metavar="WINDOWS_BUILD_DIR")
    args = parser.parse_args()
    started = time.monotonic()
    testdata = source_folder()
    linux_programs = os.path.join(args.build, "tests", "pcre2")
    if args.windows:
        wine_run = os.path.join(ROOT, "scripts", "wine-run")
        windows_programs = os.path.join(args.windows, "tests", "pcre2")
        roads = [wine_run, os.path.join(windows_programs, "pcre2_roads.exe")]
        reference = [wine_run, os.path.join(windows_programs, "pcre2_reference.exe")]
        references = {"reference": reference, "c-locale": reference + ["--c-locale"],
                      "linux": [os.path.join(linux_programs, "pcre2_reference")]}
        data = os.path.join(args.windows, "pcre2-testdata")
    else:
        roads = [os.path.join(linux_programs, "pcre2_roads")]
        references = {"reference": [os.path.join(linux_programs, "pcre2_reference")]}
        data = os.path.join(args.build, "pcre2-testdata")
    subprocess.run([sys.executable, os.path.join(HERE, "testdata.py"), data]
                   + [os.path.join(testdata, name) for name in INPUTS], check=True)
    with open(os.path.join(data, "cases.json")) as file:
        cases = json.load(file)
    with open(os.path.join(data, "patterns"), "rb") as file:
        patterns = file.read().split(b"\n")[:-1]
    # The reference takes longest over the cross, one pattern above all; in two processes it
    # keeps two cores busy beside the program.
    parts = [Part(data, "own", "patterns", "lines"),
             Part(data, "cross", "cross/patterns", "cross/subjects", pieces=2)]
    environment = dict(os.environ, LC_ALL="C")
    for part in parts:
        part.start(roads, references, environment)
    for part in parts:
        part.finish()

    with open(os.path.join(HERE, "exceptions.json"), encoding="latin-1") as file:
        listed = {entry["pattern"].encode("latin-1"): entry
                  for entry in json.load(file)["exceptions"]}
    tallies = {part.name: Tally() for part in parts}
    compile_errors = 0
    wrong_subjects = {}  # pattern index -> the subjects it is read otherwise on
    unlisted, roads_differ = [], []
    where = [f"{case['file']}:{case['line']}" for case in cases["patterns"]]
    named = [f"{where[i]} {pattern.decode('latin-1')!r}" for i, pattern in enumerate(patterns)]
    for part in parts:
        tally = tallies[part.name]
        for index in range(len(patterns)):
            reference, roads = part.reference[index], part.roads[index]
            difference = compile_difference(reference, roads)
            if difference:
                unlisted.append(f"{named[index]} ({part.name}): {difference}")
                continue
            if reference[0] == "error":
                compile_errors += part is parts[0]
                continue
            subjects = part.subjects(index)
            found = roads[1]
            if found["open"] != found["filter"]:
                roads_differ.append(f"{named[index]} ({part.name})")
            wrong = wrong_lines(reference, found["open"])
            tally.pairs += len(subjects)
            tally.agree += len(subjects) - len(wrong)
            gave_up = reference[2]
            tally.reference_gave_up += len(gave_up)
            tally.program_matched += len(gave_up & found["open"][0])
            if gave_up and found["open"][1]:
                tally.program_gave_up += found["open"][1]
            for line in wrong:
                shown = "shown" if line in found["open"][0] else "not shown"
                wrong_subjects.setdefault(index, {})[subjects[line]] = shown
    excused, seen = [], set()
    for index, wrong in sorted(wrong_subjects.items()):
        entry = listed.get(patterns[index])
        said = sorted(subject.decode("latin-1") for subject in wrong)
        if entry is not None and sorted(entry["lines"]) == said:
            excused.append(entry)
            seen.add(patterns[index])
            continue
        unlisted.append(f"{named[index]}: " + ", ".join(
            f"{subject.decode('latin-1')!r} {shown}" for subject, shown in wrong.items()))
    stale = [entry for key, entry in listed.items() if key not in seen]
    libraries = []
    if args.windows:
        libraries, _ = reading_differences(parts, "linux", "c-locale", named)
        code_page, code_page_pairs = reading_differences(parts, "c-locale", "reference", named)

    source = os.path.basename(os.path.dirname(testdata))
    print(f"PCRE2 test data ({', '.join(INPUTS)} of {source}):")
    print(f"  patterns: {len(patterns)}; {compile_errors} of them refused by the library and the "
          "program alike (offset and message)")
    with open(parts[1].lines, "rb") as file:
        cross_subjects = file.read().count(b"\n")
    for part, heading in [(parts[0], "each pattern against the subjects of its own test"),
                          (parts[1], f"every pattern against every subject of up to 1,000 bytes "
                                     f"({cross_subjects}), (*LIMIT_MATCH=100000) before each")]:
        tally = tallies[part.name]
        print(f"  {heading}: {tally.pairs} pairs, {tally.agree} agree; the reference gives up on "
              f"{tally.reference_gave_up} (where the program's answer stands: it finds a match "
              f"on {tally.program_matched}, gives up on {tally.program_gave_up})")
    print(f"  listed exceptions (the library's own faults in the reference): {len(excused)} "
          f"patterns, {sum(len(e['lines']) for e in excused)} pairs")
    for entry in excused:
        print(f"    {entry['where']} {entry['pattern']!r}: {entry['reason']}")
    print("  patterns skipped, by reason:")
    for reason, count in sorted(cases["skipped patterns"].items(), key=lambda item: -item[1]):
        print(f"    {count:5}  {reason}")
    print("  subjects skipped, by reason:")
    for reason, count in sorted(cases["skipped subjects"].items(), key=lambda item: -item[1]):
        print(f"    {count:5}  {reason}")
    print(f"  subjects searched without their pcre2test modifiers (\\=...): "
          f"{cases['subjects with modifiers left out']}")
    if args.windows:
        linux = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libpcre2-8-0"], check=True,
                               capture_output=True, text=True).stdout
        print(f"  the Windows build under Wine, its roads against its own library's reading in "
              f"the user's code page; that library, from {source}, in the C locale beside the "
              f"Linux build's (Debian's binary {linux}): {len(libraries)} patterns read otherwise")
        print(f"  the user's code page against the C locale, in the Windows build's library: "
              f"{len(code_page)} patterns read otherwise, on {code_page_pairs} pairs (the code "
              "page's letters above 127)")
    print(f"  took {time.monotonic() - started:.0f} s")
    failed = False
    for what, items in [("the two roads differ", roads_differ),
                        ("disagreements not listed", unlisted),
                        ("the Windows build's library reads otherwise than the Linux build's "
                         "(Linux; Windows)", libraries),
                        ("listed exceptions that no longer occur", [
                            f"{e['where']} {e['pattern']!r}" for e in stale])]:
        if items:
            failed = True
            print(f"FAILED: {what}: {len(items)}")
            for item in items:
                print(f"    {item}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
