#!/usr/bin/env python3
"""Writes a corpus of real text in short lines, made of what this machine's packages ship: the
licences (/usr/share/common-licenses), each package's copyright and changelogs (/usr/share/doc,
the .gz ones decompressed) and the C headers (/usr/include/**/*.h).

Usage: bench/make_text_corpus.py SIZE_MB FILE

Each distinct text is taken once (many packages ship the same copyright), in an order shuffled
by a fixed seed, until the corpus has SIZE_MB MiB; where the texts are fewer, they are taken again
in another order. Every line ends in LF (CR LF and a lone CR become LF), as the tools compared cut
lines differently at a CR. The corpus ends at a line end. The same machine always gives the same
bytes; a machine with other packages gives other text of the same kinds. Prints on stderr how
many texts of each kind went in.
"""
import glob
import gzip
import hashlib
import os
import random
import sys

SEED = 20261215

KINDS = {
    "licences": ["/usr/share/common-licenses/*"],
    "copyrights": ["/usr/share/doc/*/copyright"],
    "changelogs": ["/usr/share/doc/*/changelog*", "/usr/share/doc/*/NEWS*"],
    "headers": ["/usr/include/**/*.h"],
}


def sources():
    """(kind, path) of each readable file, each file once even where several names lead to it."""
    seen = set()
    found = []
    for kind, patterns in KINDS.items():
        for pattern in patterns:
            for path in sorted(glob.glob(pattern, recursive=True)):
                real = os.path.realpath(path)
                if real in seen or not os.path.isfile(real):
                    continue
                seen.add(real)
                found.append((kind, real))
    return found


def read(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path) as file:
                return file.read()
        with open(path, "rb") as file:
            return file.read()
    except (OSError, EOFError):
        return b""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_text_corpus.py SIZE_MB FILE")
    size = int(sys.argv[1]) << 20
    texts, digests, counts = [], set(), {}
    for kind, path in sources():
        text = read(path)
        digest = hashlib.sha1(text).digest()
        if not text or digest in digests:
            continue
        digests.add(digest)
        # Lines end in LF alone, so that every tool cuts the same lines: a lone CR ends a line
        # for the program and for no grep.
        text = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        if not text.endswith(b"\n"):
            text += b"\n"
        texts.append(text)
        counts[kind] = counts.get(kind, 0) + 1
    if not texts:
        sys.exit("no text found to make a corpus of")
    shuffle = random.Random(SEED)
    written, passes = 0, 0
    temporary = sys.argv[2] + ".part"
    with open(temporary, "wb") as out:
        while written < size:
            passes += 1
            order = list(range(len(texts)))
            shuffle.shuffle(order)
            for index in order:
                text = texts[index]
                if written + len(text) > size:
                    # The last text only up to the line end at or before the size.
                    cut = text.rfind(b"\n", 0, size - written)
                    text = text[:cut + 1]
                out.write(text)
                written += len(text)
                if written >= size or not text:
                    break
            if written < size and not text:
                break
    os.replace(temporary, sys.argv[2])
    print(f"{sys.argv[2]}: {written} bytes from "
          + ", ".join(f"{counts[kind]} {kind}" for kind in KINDS if kind in counts)
          + f" ({len(texts)} distinct texts, {passes} pass{'es' if passes > 1 else ''})",
          file=sys.stderr)


if __name__ == "__main__":
    main()
