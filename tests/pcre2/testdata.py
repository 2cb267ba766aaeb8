"""Reads the pattern tests of PCRE2's own test data (pcre2test's input files) and keeps what this
program can be given: patterns whose compile modifiers can be written into the pattern itself
("/abc/i" becomes "(?i)abc"), and subjects that are lines (no CR, LF or NUL). The rest is counted
by reason.

    testdata.py OUT_DIR TESTINPUT...

writes into OUT_DIR
    patterns       one pattern a line, in the order of the files
    lines/N        the subjects of the test of pattern N (counted from 0), one a line
    subjects       every distinct subject, one a line
    cross/patterns every pattern again, with (*LIMIT_MATCH=100000) before it
    cross/subjects every distinct subject of at most 1,000 bytes
    cases.json     where each pattern stands, and what was left out, by reason

The cross files search every pattern against every subject, not only those of its own test, as
cheaply as that goes: a lower match limit, which bounds the library's reading and the program's
alike, ends the patterns that give up on every line a hundred times sooner, and the few long
subjects, on which many patterns take time that grows with the square of the length, stay with
their own patterns.
"""
import json
import os
import re
import sys

DELIMITERS = "/!\"'`%&-=_:;,@~"
CROSS_LIMIT = b"(*LIMIT_MATCH=100000)"
CROSS_SUBJECT_BYTES = 1000
# What C's isspace takes for white space, which pcre2test strips from subject lines.
WHITE = " \t\n\v\f\r"

# pcre2test's one-letter modifiers, which must come first in a modifier list.
LETTERS = {"B": "bincode", "I": "info", "g": "global", "i": "caseless", "m": "multiline",
           "n": "no_auto_capture", "s": "dotall", "x": "extended"}

# Compile options that an option setting at the pattern's start sets exactly as the option does.
INLINE_OPTIONS = {"caseless": "i", "multiline": "m", "dotall": "s", "extended": "x",
                  "extended_more": "xx", "no_auto_capture": "n", "dupnames": "J",
                  "ungreedy": "U"}

# Compile options and settings that a start-of-pattern item sets exactly as the option does.
START_ITEMS = {"no_auto_possess": "(*NO_AUTO_POSSESS)", "no_start_optimize": "(*NO_START_OPT)",
               "no_dotstar_anchor": "(*NO_DOTSTAR_ANCHOR)", "ucp": "(*UCP)"}
NEWLINES = {"cr": "(*CR)", "lf": "(*LF)", "crlf": "(*CRLF)", "anycrlf": "(*ANYCRLF)",
            "any": "(*ANY)", "nul": "(*NUL)"}
BSR = {"anycrlf": "(*BSR_ANYCRLF)", "unicode": "(*BSR_UNICODE)"}

# What changes only what pcre2test prints, how it calls the library, or what it does with a
# match, never which subjects hold one: left out. Match-time settings (limits, offsets) are left
# out too, and counted: the program searches with its own.
OUTPUT_ONLY = {
    "aftertext", "allaftertext", "allcaptures", "allusedtext", "allvector", "altglobal", "bincode",
    "callout_info", "debug", "framesize", "fullbincode", "global", "info", "jit", "jitfast",
    "jitverify", "jitstack", "mark", "memory", "never_utf", "no_utf_check", "null_context",
    "posix", "posix_nosub", "pushcopy", "regerror_buffsize", "replace", "startchar",
    "substitute_callout", "substitute_extended", "substitute_literal", "substitute_matched",
    "substitute_overflow_length", "substitute_replacement_only", "substitute_skip",
    "substitute_stop", "substitute_unknown_unset", "substitute_unset_empty", "use_length"}
MATCH_TIME = {"depth_limit", "heap_limit", "match_limit", "offset_limit", "recursion_limit"}


class Skip(Exception):
    """A pattern or subject that the program cannot be given; the message is the reason."""


def modifier_items(text):
    """The modifiers of a list as (name, value) pairs; the one-letter ones spelled out."""
    items = [item.strip() for item in text.split(",")] if text.strip() else []
    pairs = []
    for index, item in enumerate(items):
        if not item:
            continue
        name, _, value = item.partition("=")
        name = name.strip()
        known = name.lstrip("-") in ALL_MODIFIERS
        if index == 0 and not known and all(letter in LETTERS for letter in name):
            extended = name.count("x")
            for letter in name.replace("x", ""):
                pairs.append((LETTERS[letter], None))
            if extended == 1:
                pairs.append(("extended", None))
            elif extended >= 2:
                pairs.append(("extended_more", None))
            continue
        pairs.append((name, value.strip() if "=" in item else None))
    return pairs


# Every name pcre2test knows (10.42), so that a one-letter list is told from a name.
ALL_MODIFIERS = set(INLINE_OPTIONS) | set(START_ITEMS) | OUTPUT_ONLY | MATCH_TIME | {
    "allow_empty_class", "allow_lookaround_bsk", "allow_surrogate_escapes", "alt_bsux",
    "alt_circumflex", "alt_verbnames", "anchored", "auto_callout", "bad_escape_is_literal", "bsr",
    "convert", "convert_glob_escape", "convert_glob_separator", "convert_length",
    "dollar_endonly", "endanchored", "escaped_cr_is_lf", "expand", "extra_alt_bsux", "firstline",
    "hex", "literal", "locale", "match_invalid_utf", "match_line", "match_unset_backref",
    "match_word", "max_pattern_length", "never_backslash_c", "never_ucp", "newline",
    "parens_nest_limit", "push", "pushtablescopy", "stackguard", "subject_literal", "tables",
    "use_offset_limit", "utf", "utf8_input"}


class PatternSettings:
    """What a pattern's modifiers (after the defaults of #pattern) ask for."""

    def __init__(self):
        self.options = {}  # name -> value, or None to unset
        self.match_time = False

    def apply(self, pairs):
        for name, value in pairs:
            if name.startswith("-"):
                self.options.pop(name[1:], None)
            elif name in MATCH_TIME:
                self.match_time = True
            elif name not in OUTPUT_ONLY:
                self.options[name] = value


def decode_hex(text):
    """A pattern of the hex modifier: pairs of hex digits, and quoted parts taken as they are."""
    out = bytearray()
    at = 0
    while at < len(text):
        c = text[at]
        if c in "'\"":
            end = text.find(c, at + 1)
            if end < 0:
                raise Skip("hex pattern without its closing quote")
            out += text[at + 1:end].encode("latin-1")
            at = end + 1
        elif c.isspace():
            at += 1
        else:
            pair = text[at:at + 2]
            if not re.fullmatch("[0-9a-fA-F]{2}", pair):
                raise Skip("hex pattern with an odd digit")
            out.append(int(pair, 16))
            at += 2
    return bytes(out)


def expand(text):
    """The expand modifier's \\[chars]{count}, which pcre2test repeats before compiling."""
    def repeat(match):
        return match.group(1) * int(match.group(2))
    return re.sub(r"\\\[(.*?)\]\{(\d+)\}", repeat, text)


def convert_pattern(body, settings):
    """The pattern as the program is given it, or Skip."""
    options = dict(settings.options)
    if "hex" in options:
        options.pop("hex")
        pattern = decode_hex(body)
    elif "expand" in options:
        options.pop("expand")
        if re.search(r"\\\[.*?\]\{\d{7,}\}", body):
            raise Skip("expand: a pattern too large to write out")
        pattern = expand(body).encode("latin-1")
    else:
        pattern = body.encode("latin-1")
    options.pop("subject_literal", None)
    options.pop("push", None)
    start = []
    letters = ""
    for name, value in options.items():
        if name in INLINE_OPTIONS:
            letters += INLINE_OPTIONS[name]
        elif name in START_ITEMS:
            start.append(START_ITEMS[name])
        elif name == "newline" and value and value.lower() in NEWLINES:
            start.append(NEWLINES[value.lower()])
        elif name == "bsr" and value and value.lower() in BSR:
            start.append(BSR[value.lower()])
        elif name == "utf" or name == "match_invalid_utf":
            raise Skip("UTF: the program never takes UTF")
        else:
            raise Skip(f"compile modifier {name}: not expressible in the pattern")
    if b"\n" in pattern or b"\r" in pattern:
        raise Skip("pattern holds a line break: the pattern box takes one line")
    if b"\0" in pattern:
        raise Skip("pattern holds a NUL byte")
    if not pattern and not letters and not start:
        raise Skip("empty pattern: the program shows every line without searching")
    if letters or start:
        # After the start-of-pattern items of the pattern itself ("(*CR)", "(*LIMIT_MATCH=9)"),
        # which must stay first; the option letters after every start item.
        lead = re.match(rb"(?:\(\*[A-Z_]+(?:=\d+)?\))*", pattern).group(0)
        prefix = "".join(start).encode() + lead
        if letters:
            prefix += f"(?{letters})".encode()
        pattern = prefix + pattern[len(lead):]
    return pattern


def decode_subject(line, literal):
    """A subject line's bytes as pcre2test gives them to the library (non-UTF, 8-bit), and
    whether it carried modifiers after \\=; or Skip."""
    text = line.strip(WHITE)
    if literal:
        return text.encode("latin-1"), False
    out = bytearray()
    repeat_from = None
    modifiers = False
    at = 0
    while at < len(text):
        c = text[at]
        at += 1
        if c == "]" and repeat_from is not None:
            match = re.match(r"\{(\d+)\}", text[at:])
            if not match or not 0 < int(match.group(1)) < 2**31:
                raise Skip("subject with a repeat pcre2test refuses")
            out[repeat_from:] = out[repeat_from:] * int(match.group(1))
            at += match.end()
            repeat_from = None
            continue
        if c != "\\":
            out.append(ord(c))
            continue
        if at == len(text):
            break  # a backslash last: the line is empty or ends here
        c = text[at]
        at += 1
        simple = {"\\": 0x5C, "a": 7, "b": 8, "e": 0x1B, "f": 0x0C, "n": 0x0A, "r": 0x0D,
                  "t": 9, "v": 0x0B}
        if c in simple:
            value = simple[c]
        elif c in "01234567":
            match = re.match("[0-7]{0,2}", text[at:])
            value = int(c + match.group(0), 8)
            at += match.end()
        elif c == "o" and text[at:at + 1] == "{":
            match = re.match(r"\{([0-7]*)\}", text[at:])
            if not match:
                raise Skip("subject with a malformed \\o{}")
            value = int(match.group(1) or "0", 8)
            at += match.end()
        elif c == "o":
            value = ord("o")  # pcre2test takes a lone \o for nothing special
        elif c == "x":
            match = re.match(r"\{([0-9a-fA-F]*)\}", text[at:])
            if match:
                value = int(match.group(1) or "0", 16)
                at += match.end()
            else:
                match = re.match("[0-9a-fA-F]{0,2}", text[at:])
                value = int(match.group(0) or "0", 16)
                at += match.end()
        elif c == "=":
            modifiers = True
            break
        elif c == "[":
            if repeat_from is not None:
                raise Skip("subject with a nested repeat")
            repeat_from = len(out)
            continue
        elif c.isalnum():
            raise Skip("subject with an escape pcre2test refuses")
        else:
            value = ord(c)
        if value > 0xFF:
            raise Skip("subject with a character above 255")
        out.append(value)
    subject = bytes(out)
    if b"\n" in subject or b"\r" in subject:
        raise Skip("subject holds CR or LF: a line holds neither")
    if b"\0" in subject:
        raise Skip("subject holds NUL: the first NUL ends a file's text")
    return subject, modifiers


class Reader:
    """Walks pcre2test input files and gathers patterns and subjects."""

    def __init__(self):
        self.patterns = []  # dicts: where, pattern (bytes) or skipped, own (subject bytes)
        self.skipped_patterns = {}
        self.skipped_subjects = {}
        self.modified_subjects = 0
        self.match_time_patterns = 0

    def count(self, table, reason):
        table[reason] = table.get(reason, 0) + 1

    def read(self, path):
        with open(path, encoding="latin-1", newline="") as file:
            lines = file.read().split("\n")
        default = []  # the modifiers of #pattern
        stack = []  # patterns pushed
        current = None  # the pattern that subject lines belong to
        literal = False
        skipping = False
        at = 0
        name = os.path.basename(path)
        while at < len(lines):
            line = lines[at].rstrip("\r")
            number = at + 1
            at += 1
            stripped = line.strip(WHITE)
            if current is not None or skipping:
                if not stripped:
                    current, skipping = None, False
                    continue
                if skipping or re.match(r"\\=\s", stripped) or stripped == "\\=":
                    continue
                try:
                    subject, modifiers = decode_subject(line, literal)
                except Skip as reason:
                    self.count(self.skipped_subjects, str(reason))
                    continue
                if modifiers:
                    self.modified_subjects += 1
                if current.get("pattern") is not None:
                    current["own"].append(subject)
                continue
            if line.startswith("#"):
                if len(line) == 1 or line[1].isspace() or line[1] == "!":
                    continue
                command, _, rest = line[1:].partition(" ")
                if command == "pattern":
                    default += modifier_items(rest)
                elif command in ("pop", "popcopy"):
                    if not stack:
                        continue
                    current = stack[-1] if command == "popcopy" else stack.pop()
                continue
            if not line or line[0] not in DELIMITERS:
                continue
            # The pattern runs to the next unescaped delimiter, over lines if need be.
            delimiter = line[0]
            text = line[1:]
            where = number
            while True:
                end = self.delimiter_at(text, delimiter)
                if end is not None:
                    break
                if at >= len(lines):
                    return
                text += "\n" + lines[at].rstrip("\r")
                at += 1
            body, modifier_text = text[:end], text[end + 1:]
            if modifier_text.startswith("\\"):
                body += "\\"
                modifier_text = modifier_text[1:]
            settings = PatternSettings()
            settings.apply(default)
            pairs = modifier_items(modifier_text)
            settings.apply(pairs)
            names = {name for name, _ in pairs}
            literal = "subject_literal" in settings.options
            record = {"file": name, "line": where, "own": []}
            try:
                record["pattern"] = convert_pattern(body, settings)
            except Skip as reason:
                record["pattern"] = None
                self.count(self.skipped_patterns, str(reason))
            if record["pattern"] is not None:
                if settings.match_time:
                    self.match_time_patterns += 1
                self.patterns.append(record)
            if "push" in names:
                stack.append(record)
                continue
            current = record

    @staticmethod
    def delimiter_at(text, delimiter):
        at = 0
        while at < len(text):
            if text[at] == "\\" and at + 1 < len(text):
                at += 2
                continue
            if text[at] == delimiter:
                return at
            at += 1
        return None


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    reader = Reader()
    for path in inputs:
        reader.read(path)
    subjects = {}
    for record in reader.patterns:
        for subject in record["own"]:
            subjects.setdefault(subject, len(subjects))
    lines = os.path.join(out, "lines")
    os.makedirs(lines, exist_ok=True)
    for name in os.listdir(lines):
        os.remove(os.path.join(lines, name))
    with open(os.path.join(out, "patterns"), "wb") as file:
        for index, record in enumerate(reader.patterns):
            file.write(record["pattern"] + b"\n")
            with open(os.path.join(lines, str(index)), "wb") as own:
                own.write(b"".join(subject + b"\n" for subject in record["own"]))
    with open(os.path.join(out, "subjects"), "wb") as file:
        for subject in subjects:
            file.write(subject + b"\n")
    cross = os.path.join(out, "cross")
    os.makedirs(cross, exist_ok=True)
    with open(os.path.join(cross, "patterns"), "wb") as file:
        for record in reader.patterns:
            file.write(CROSS_LIMIT + record["pattern"] + b"\n")
    with open(os.path.join(cross, "subjects"), "wb") as file:
        for subject in subjects:
            if len(subject) <= CROSS_SUBJECT_BYTES:
                file.write(subject + b"\n")
    cases = {
        "patterns": [{"file": r["file"], "line": r["line"]} for r in reader.patterns],
        "skipped patterns": reader.skipped_patterns,
        "skipped subjects": reader.skipped_subjects,
        "subjects with modifiers left out": reader.modified_subjects,
        "patterns with match-time settings left out": reader.match_time_patterns,
    }
    with open(os.path.join(out, "cases.json"), "w") as file:
        json.dump(cases, file, indent=1)


if __name__ == "__main__":
    main()
