#!/usr/bin/env python3
"""Writes a detailed MAP file in the Delphi linker's format for a mingw-built program.

No Delphi compiler exists on our build machines, so test programs are C files named like
Delphi units. This tool reads what the GNU tool chain knows about such a program -- the
linker's own map (one .text contribution per object file: the units), the symbol table
(the publics) and the DWARF line table (the line numbers) -- and writes them the way the
Delphi linker does:

   Start         Length     Name                   Class
   0001:00401000 000072A4H .text                   CODE
  ...
  Detailed map of segments
   0001:000005B0 00000130 C=CODE     S=.text    G=(none)   M=Demo     ACBP=A9
  ...
    Address             Publics by Name / Publics by Value
   0001:000006E0       HotSpot.CrunchNumbers
  ...
  Line numbers for HotSpot(HotSpot.c) segment .text
      6 0001:000006E0     7 0001:000006E3 ...

Offsets in the detailed map, the publics and the line numbers are relative to their
segment; segment n is the n-th section of the executable, as the Delphi linker numbers them.
For a 64-bit program the segment table's Start column has 16 hex digits, as recent 64-bit
Delphi linkers write it (0001:0000000140001000); every other offset keeps 8.
"""

import argparse
import os
import re
import subprocess
import sys
from collections import OrderedDict

SEGMENT_CLASSES = OrderedDict([(".text", "CODE"), (".data", "DATA"), (".rdata", "DATA"),
                               (".bss", "BSS"), (".tls", "TLS")])
DATA_SYMBOL_TYPES = set("DdBbRr")
CODE_SYMBOL_TYPES = set("Tt")


class Section:
    def __init__(self, number, name, size, vma):
        self.number, self.name, self.size, self.vma = number, name, size, vma

    def contains(self, address):
        return self.vma <= address < self.vma + max(self.size, 1)


def run(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True,
                          errors="replace").stdout


def read_sections(objdump, exe):
    sections = []
    for line in run(objdump, "-h", exe).splitlines():
        m = re.match(r"\s*(\d+)\s+(\S+)\s+([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+[0-9a-fA-F]+", line)
        if m:
            sections.append(Section(int(m.group(1)) + 1, m.group(2), int(m.group(3), 16), int(m.group(4), 16)))
    return sections


def unit_name(object_path):
    """crt2.o -> crt2; CMakeFiles/Demo.dir/HotSpot.c.obj -> HotSpot; lib.a(member.o) -> member."""
    m = re.search(r"\(([^()]+)\)$", object_path)
    name = os.path.basename(m.group(1) if m else object_path)
    name = re.sub(r"^lib\d*_lib[A-Za-z0-9]+_a-", "", name)  # mingw's archive member prefix
    while True:
        base, ext = os.path.splitext(name)
        if ext.lower() not in (".o", ".obj", ".c", ".cpp", ".cc", ".s"):
            break
        name = base
    return re.sub(r"[^A-Za-z0-9_.]", "_", name) or "_"


def read_units(ldmap_path, text):
    """The .text contributions of the linker map, as (address, size, unit), by address."""
    units = []
    with open(ldmap_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    i = 0
    in_map = False
    while i < len(lines):
        line = lines[i]
        if line.startswith("Linker script and memory map"):
            in_map = True
        if in_map:
            m = re.match(r"^ (\.text(?:[.$][^\s]*)?)\s*$", line)
            if m and i + 1 < len(lines):  # a long section name puts the rest on the next line
                line = line + lines[i + 1]
                i += 1
            m = re.match(r"^ (\.text(?:[.$][^\s]*)?)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(.+)$", line)
            if m:
                address, size = int(m.group(2), 16), int(m.group(3), 16)
                if size > 0 and text.contains(address):
                    units.append((address, size, unit_name(m.group(4).strip())))
        i += 1
    units.sort()
    return units


def unit_at(units, address):
    for start, size, name in units:
        if start <= address < start + size:
            return name
    return None


def public_name(raw, wide):
    name = raw
    # 32-bit C symbols carry a leading underscore; 64-bit ones do not.
    if not wide and name.startswith("_") and not name.startswith("__Z"):
        name = name[1:]
    name = re.sub(r"@\d+$", "", name)  # stdcall decoration
    name = re.sub(r"\(.*\)( const)?$", "", name)  # a demangled C++ parameter list
    name = name.replace("::", ".")
    return name


def read_publics(nm, exe, sections, units, wide):
    publics = []
    for line in run(nm, "-n", "--defined-only", "-C", exe).splitlines():
        m = re.match(r"^([0-9a-fA-F]+) (\S) (.+)$", line)
        if not m:
            continue
        address, kind, raw = int(m.group(1), 16), m.group(2), m.group(3)
        if kind not in CODE_SYMBOL_TYPES and kind not in DATA_SYMBOL_TYPES:
            continue
        if raw.startswith("."):  # the linker's own markers (.weak.*)
            continue
        section = next((s for s in sections if s.name in SEGMENT_CLASSES and s.contains(address)), None)
        if section is None:
            continue
        unit = unit_at(units, address) if section.name == ".text" else None
        prefix = unit if unit else "Data" if section.name != ".text" else "System"
        publics.append((section, address, prefix + "." + public_name(raw, wide)))
    return publics


def read_lines(objdump, exe, units, text):
    """(unit, file) -> {address: line}, keeping the last row at each address."""
    blocks = OrderedDict()
    output = run(objdump, "--dwarf=decodedline", exe)
    for line in output.splitlines():
        m = re.match(r"^(\S+)\s+(\d+)\s+0x([0-9a-fA-F]+)(\s|$)", line)
        if not m:
            continue
        file_name, line_no, address = m.group(1), int(m.group(2)), int(m.group(3), 16)
        if not text.contains(address):
            continue
        unit = unit_at(units, address)
        if unit is None:
            continue
        blocks.setdefault((unit, file_name), {})[address] = line_no
    return blocks


def write_map(out, sections, units, publics, blocks, entry, wide):
    text = next(s for s in sections if s.name == ".text")
    w = out.write
    w("\n Start         Length     Name                   Class\n")
    described = [s for s in sections if s.name in SEGMENT_CLASSES]
    for s in described:
        w(" %04X:%0*X %08XH %-23s %s\n" % (s.number, 16 if wide else 8, s.vma, s.size, s.name, SEGMENT_CLASSES[s.name]))
    w("\n\nDetailed map of segments\n\n")
    for start, size, name in units:
        w(" %04X:%08X %08X C=CODE     S=.text    G=(none)   M=%-8s ACBP=A9\n"
          % (text.number, start - text.vma, size, name))
    w("\n\n  Address             Publics by Name\n\n")
    for section, address, name in sorted(publics, key=lambda p: (p[2].lower(), p[1])):
        w(" %04X:%08X       %s\n" % (section.number, address - section.vma, name))
    w("\n\n  Address             Publics by Value\n\n")
    for section, address, name in sorted(publics, key=lambda p: (p[0].number, p[1], p[2])):
        w(" %04X:%08X       %s\n" % (section.number, address - section.vma, name))
    w("\n")
    ordered = sorted(blocks.items(), key=lambda kv: min(kv[1]))
    for (unit, file_name), rows in ordered:
        w("\nLine numbers for %s(%s) segment .text\n\n" % (unit, file_name))
        pairs = sorted(rows.items())
        for i in range(0, len(pairs), 4):
            w("".join("%6d %04X:%08X" % (line_no, text.number, address - text.vma)
                      for address, line_no in pairs[i:i + 4]) + "\n")
    w("\n\nProgram entry point at %04X:%08X\n" % (text.number, entry - text.vma))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the linked program, with its DWARF debug information")
    parser.add_argument("--ldmap", required=True, help="the GNU linker's map (-Wl,-Map=...)")
    parser.add_argument("--output", required=True, help="the MAP file to write")
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--nm", default="i686-w64-mingw32-nm")
    args = parser.parse_args()

    sections = read_sections(args.objdump, args.exe)
    text = next((s for s in sections if s.name == ".text"), None)
    if text is None:
        sys.exit("delphi_map: %s has no .text section" % args.exe)
    header = run(args.objdump, "-f", args.exe)
    wide = "x86-64" in header
    units = read_units(args.ldmap, text)
    publics = read_publics(args.nm, args.exe, sections, units, wide)
    blocks = read_lines(args.objdump, args.exe, units, text)
    m = re.search(r"start address 0x([0-9a-fA-F]+)", header)
    entry = int(m.group(1), 16) if m else text.vma
    # CRLF, as the Delphi linker writes.
    with open(args.output, "w", encoding="latin-1", errors="replace", newline="\r\n") as out:
        write_map(out, sections, units, publics, blocks, entry, wide)


if __name__ == "__main__":
    main()
