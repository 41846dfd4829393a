#!/usr/bin/env python3
"""Counts, for every .dxf under a folder, the LINE, CIRCLE and ARC entities of
its ENTITIES section, reading the file as group-code and value pairs
independently of the library. Prints "count<TAB>path" per file."""
import os
import sys


def count(path):
    text = open(path, "rb").read().decode("latin-1")
    lines = [l[:-1] if l.endswith("\r") else l for l in text.split("\n")]
    n, section, i = 0, None, 0
    while i + 1 < len(lines):
        code, value = lines[i].strip(), lines[i + 1].strip()
        i += 2
        if code == "0" and value == "SECTION":
            if i + 1 < len(lines):
                section = lines[i + 1].strip() if lines[i].strip() == "2" else None
                i += 2
        elif code == "0" and section == "ENTITIES" and value in ("LINE", "CIRCLE", "ARC"):
            n += 1
    return n


def main():
    for top, _, files in sorted(os.walk(sys.argv[1])):
        for f in sorted(files):
            if f.lower().endswith(".dxf"):
                p = os.path.join(top, f)
                print("%d\t%s" % (count(p), p))
    return 0


if __name__ == "__main__":
    sys.exit(main())
