#!/usr/bin/env python3
"""`make test-pcre2`: the program against the library's own reading, over PCRE2's own test data.

Usage: tests/pcre2/run.py BUILD_DIR

Takes testdata/testinput1 and testinput2 of the installed library version from Debian's source
package (scripts/debian-source, cached outside the tree), keeps every pattern and subject that
the program can be given (testdata.py), and for each pattern opens its subjects as a file with
the pattern in the box and filters the loaded lines again (pcre2_roads). Both roads must give
the lines that the library's interpreter gives (pcre2_reference), and the same compile error.
Where the reference gives up on a line (a limit), either answer of the program stands, since it
may decide what the interpreter cannot. Disagreements that are the library's own faults in the
reference are listed in exceptions.json, each with its reason; any other, or a listed one that no
longer occurs, fails the test. Prints a summary.
"""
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


def read_reference(path):
    """Per pattern: ("error", message) or ("lines", matching, gave_up)."""
    results = []
    with open(path, encoding="latin-1") as lines:
        for line in lines:
            line = line.rstrip("\n")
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
    with open(path, encoding="latin-1") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("E "):
                results.append(("error", line[2:]))
                continue
            road, rest = line[0], line[1:]
            matching, _, undecided = rest.partition(";")
            count, first = (int(number) for number in undecided.split())
            found = (indices(matching), count, first)
            if road == "O":
                results.append(("roads", {"open": found}))
            else:
                results[-1][1]["filter"] = found
    return results


def read_lines(folder, index):
    with open(os.path.join(folder, str(index)), "rb") as file:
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    started = time.monotonic()
    testdata = source_folder()
    data = os.path.join(build, "pcre2-testdata")
    subprocess.run([sys.executable, os.path.join(HERE, "testdata.py"), data]
                   + [os.path.join(testdata, name) for name in INPUTS], check=True)
    with open(os.path.join(data, "cases.json")) as file:
        cases = json.load(file)
    patterns_file = os.path.join(data, "patterns")
    lines = os.path.join(data, "lines")
    programs = os.path.join(build, "tests", "pcre2")
    environment = dict(os.environ, LC_ALL="C")
    with open(os.path.join(data, "reference.out"), "wb") as out:
        reference_run = subprocess.Popen([os.path.join(programs, "pcre2_reference"),
                                          patterns_file, lines], stdout=out, env=environment)
        with open(os.path.join(data, "roads.out"), "wb") as roads_out:
            subprocess.run([os.path.join(programs, "pcre2_roads"), patterns_file, lines],
                           stdout=roads_out, env=environment, check=True)
        if reference_run.wait() != 0:
            sys.exit("pcre2_reference failed")
    reference = read_reference(os.path.join(data, "reference.out"))
    roads = read_roads(os.path.join(data, "roads.out"))
    with open(patterns_file, "rb") as file:
        patterns = file.read().split(b"\n")[:-1]
    if not len(patterns) == len(reference) == len(roads) == len(cases["patterns"]):
        sys.exit("the programs' outputs do not cover every pattern")

    with open(os.path.join(HERE, "exceptions.json"), encoding="latin-1") as file:
        listed = {entry["pattern"].encode("latin-1"): entry for entry in json.load(file)}
    pairs = agree = reference_undecided = compile_errors = 0
    excused, unlisted, roads_differ, seen = [], [], [], set()
    for index, pattern in enumerate(patterns):
        where = f"{cases['patterns'][index]['file']}:{cases['patterns'][index]['line']}"
        named = f"{where} {pattern.decode('latin-1')!r}"
        difference = compile_difference(reference[index], roads[index])
        if difference:
            unlisted.append(f"{named}: {difference}")
            continue
        if reference[index][0] == "error":
            compile_errors += 1
            continue
        subjects = read_lines(lines, index)
        pairs += len(subjects)
        reference_undecided += len(reference[index][2])
        found = roads[index][1]
        if found["open"] != found["filter"]:
            roads_differ.append(named)
        wrong = wrong_lines(reference[index], found["open"])
        agree += len(subjects) - len(wrong)
        if not wrong:
            continue
        said = sorted(subjects[line].decode("latin-1") for line in wrong)
        entry = listed.get(pattern)
        if entry is not None and sorted(entry["lines"]) == said:
            excused.append(entry)
            seen.add(pattern)
            continue
        unlisted.append(f"{named}: " + ", ".join(
            f"{subjects[line].decode('latin-1')!r} "
            f"{'shown' if line in found['open'][0] else 'not shown'}" for line in wrong))
    stale = [entry for key, entry in listed.items() if key not in seen]

    print(f"PCRE2 test data ({', '.join(INPUTS)} of {os.path.dirname(testdata)}):")
    print(f"  patterns: {len(patterns)}; {compile_errors} of them refused by both with the same "
          "offset and message")
    print(f"  pairs (pattern, subject): {pairs}; agree: {agree}; "
          f"on {reference_undecided} of them the reference gives up (a limit), where the "
          "program's answer stands")
    print(f"  listed exceptions (the library's own faults in the reference): {len(excused)} "
          f"patterns, {sum(len(e['lines']) for e in excused)} pairs")
    for entry in excused:
        print(f"    {entry['where']} {entry['pattern']!r}: {entry['reason']}")
    print("  skipped patterns, by reason:")
    for reason, count in sorted(cases["skipped patterns"].items(), key=lambda item: -item[1]):
        print(f"    {count:5}  {reason}")
    print("  skipped subjects, by reason:")
    for reason, count in sorted(cases["skipped subjects"].items(), key=lambda item: -item[1]):
        print(f"    {count:5}  {reason}")
    print(f"  subjects searched without their pcre2test modifiers (\\=...): "
          f"{cases['subjects with modifiers left out']}")
    print(f"  took {time.monotonic() - started:.0f} s")
    failed = False
    for what, items in [("the two roads differ", roads_differ),
                        ("disagreements not listed", unlisted),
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
