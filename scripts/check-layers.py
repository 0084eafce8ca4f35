#!/usr/bin/env python3
"""Checks that each layer of src/ uses only the layers below it, in includes and in links.

The layers, lowest first; cli and ui stand side by side at the top. The tests, benchmarks
and fuzzers of a layer (tests/NAME, bench/NAME, fuzz/NAME) may reach no higher than it.
Prints each offending line and exits 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = ["foundation", "codecs", "debuginfo", "results", "monitor", "engine", "project", "resultspage", "cli", "ui"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
RANK["ui"] = RANK["cli"]

root = pathlib.Path(__file__).resolve().parent.parent
include = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/')
link = re.compile(r"target_link_libraries\(\s*(\S+)([^)]*)\)", re.S)
problems = []


def allowed(user, used):
    return used == user or RANK[used] < RANK[user]


for top in ("src", "tests", "bench", "fuzz"):
    for layer in LAYERS:
        folder = root / top / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = include.match(line)
                if m and m.group(1) in RANK and not allowed(layer, m.group(1)):
                    problems.append(f"{path.relative_to(root)}:{number}: {layer} includes {m.group(1)}")
        for cmake in sorted(folder.rglob("CMakeLists.txt")):
            for m in link.finditer(cmake.read_text()):
                for used in re.findall(r"\btarvix_([a-z0-9]+)\b", m.group(2)):
                    if used in RANK and not allowed(layer, used):
                        problems.append(f"{cmake.relative_to(root)}: {m.group(1)} ({layer}) links tarvix_{used}")

for problem in problems:
    print(problem)
print(f"layers: {'1 failed' if problems else 'all uses point downwards'}")
sys.exit(1 if problems else 0)
