#!/usr/bin/env python3
"""Random DXF drawings written by ezdxf for the import tests.

Usage: dxf_random.py OUTDIR COUNT SEED

Writes OUTDIR/dNNN.dxf and, beside each, dNNN.txt with what the drawing
holds, one item a line, numbers as written to the drawing:
  EXT minx miny maxx maxy   (extents set, possibly "unset": max below min)
  NOEXT                     (no extents in the header)
  LINE x1 y1 x2 y2
  CIRCLE cx cy r
  ARC cx cy r start end
Drawings are R12 or R2000, with LF or CR LF line ends."""
import os
import random
import sys

import ezdxf


def num(rng, lo, hi):
    return round(rng.uniform(lo, hi), 3)


def set_extents(path, extents):
    """ezdxf writes extents of its own on saving: the header's $EXTMIN and
    $EXTMAX are rewritten here to the drawing's (None: removed)."""
    lines = open(path, "rb").read().decode("cp1252").split("\n")
    out, i = [], 0
    while i < len(lines):
        name = lines[i].strip()
        if name in ("$EXTMIN", "$EXTMAX") and i > 0 and lines[i - 1].strip() == "9":
            j = i + 1
            while j + 1 < len(lines) and lines[j].strip() in ("10", "20", "30"):
                j += 2
            if extents is None:
                out.pop()  # the code 9 before the name
            else:
                x, y = extents[0:2] if name == "$EXTMIN" else extents[2:4]
                out += [name, " 10", repr(x), " 20", repr(y), " 30", "0.0"]
            i = j
            continue
        out.append(lines[i])
        i += 1
    open(path, "wb").write("\n".join(out).encode("cp1252"))


def main():
    out, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    for k in range(count):
        version = rng.choice(["R12", "R2000"])
        doc = ezdxf.new(version)
        msp = doc.modelspace()
        items = []
        mode = rng.choice(["set", "missing", "unset"])
        if mode == "set":
            x0, y0 = num(rng, -500, 500), num(rng, -500, 500)
            x1, y1 = round(x0 + num(rng, 1, 2000), 3), round(y0 + num(rng, 1, 2000), 3)
            extents = (x0, y0, x1, y1)
            items.append("EXT %r %r %r %r" % extents)
        elif mode == "unset":
            extents = (1e20, 1e20, -1e20, -1e20)
            items.append("EXT 1e+20 1e+20 -1e+20 -1e+20")
        else:
            extents = None
            items.append("NOEXT")
        for _ in range(rng.randint(0, 12)):
            kind = rng.choice(["LINE", "CIRCLE", "ARC"])
            if kind == "LINE":
                p = [num(rng, -600, 1600) for _ in range(4)]
                msp.add_line((p[0], p[1]), (p[2], p[3]))
                items.append("LINE %r %r %r %r" % tuple(p))
            elif kind == "CIRCLE":
                c = (num(rng, -600, 1600), num(rng, -600, 1600))
                r = num(rng, 0.5, 400)
                msp.add_circle(c, r)
                items.append("CIRCLE %r %r %r" % (c[0], c[1], r))
            else:
                c = (num(rng, -600, 1600), num(rng, -600, 1600))
                r = num(rng, 0.5, 400)
                a, b = num(rng, 0, 360), num(rng, 0, 360)
                msp.add_arc(c, r, a, b)
                items.append("ARC %r %r %r %r %r" % (c[0], c[1], r, a, b))
        name = os.path.join(out, "d%03d" % k)
        doc.saveas(name + ".dxf")
        set_extents(name + ".dxf", extents)
        if rng.random() < 0.5:
            data = open(name + ".dxf", "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            open(name + ".dxf", "wb").write(data)
        with open(name + ".txt", "w") as f:
            f.write("\n".join(items) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
