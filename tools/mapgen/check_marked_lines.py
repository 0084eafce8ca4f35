#!/usr/bin/env python3
"""Checks a generated MAP against the source: every line carrying a comment
"mark: Proc.tag" must appear in the MAP's line numbers of its unit, at an address inside the
procedure Unit.Proc (from its public up to the next public of the same segment)."""

import argparse
import glob
import os
import re
import sys


def read_map(path):
    text = open(path, encoding="latin-1").read()
    publics = []
    by_value = text.split("Publics by Value", 1)[1].split("Line numbers for", 1)[0]
    for m in re.finditer(r"^ ([0-9A-F]{4}):([0-9A-F]{8})\s+(\S+)", by_value, re.M):
        publics.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    publics.sort()
    lines = {}
    for block in re.finditer(r"Line numbers for (\w+)\(([^)]*)\) segment \.text\s+((?:\s*\d+ [0-9A-F]{4}:[0-9A-F]{8})+)", text):
        unit = block.group(1)
        for m in re.finditer(r"(\d+) ([0-9A-F]{4}):([0-9A-F]{8})", block.group(3)):
            lines.setdefault((unit, int(m.group(1))), []).append((int(m.group(2), 16), int(m.group(3), 16)))
    return publics, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--expect", nargs="+", required=True, help="marks that must be checked")
    args = parser.parse_args()
    publics, lines = read_map(args.map)
    marks = {}
    for path in glob.glob(os.path.join(args.sources, "*.c")):
        unit = os.path.splitext(os.path.basename(path))[0]
        for number, line in enumerate(open(path, encoding="utf-8"), start=1):
            m = re.search(r"mark: (\w+)\.(\w+)", line)
            if m:
                marks[m.group(1) + "." + m.group(2)] = (unit, m.group(1), number)
    failures = []
    for mark in args.expect:
        if mark not in marks:
            failures.append("%s: no such mark in the sources" % mark)
            continue
        unit, proc, number = marks[mark]
        name = unit + "." + proc
        starts = [(seg, off) for seg, off, n in publics if n == name]
        if not starts:
            failures.append("%s: public %s missing" % (mark, name))
            continue
        seg, start = starts[0]
        following = [off for s, off, n in publics if s == seg and off > start]
        end = min(following) if following else 1 << 32
        placed = [off for s, off in lines.get((unit, number), []) if s == seg and start <= off < end]
        if not placed:
            failures.append("%s: line %d of %s.c not found inside %s [%08X, %08X)" % (mark, number, unit, name, start, end))
        else:
            print("%s: line %d at %04X:%08X inside %s" % (mark, number, seg, placed[0], name))
    for f in failures:
        print("FAIL " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
