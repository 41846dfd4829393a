#!/usr/bin/env python3
"""Reads a saved graph file with olefile and prints what it holds, one line
each: "STREAMS <names>", "FILTER <n> <name> <clsid> <data bytes>",
"CONNECTION <n> <pin> <n> <pin> <major> <subtype> <format type> <format
bytes>", "CLOCK <n>", "END"; exit 2 when olefile is missing, 1 on a file
that is not a well-formed graph file."""
import sys

try:
    import olefile
except ImportError:
    sys.exit(2)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def char(self):
        c = self.data[self.pos:self.pos + 2].decode("utf-16-le")
        self.pos += 2
        return c

    def token(self):
        """The next blank-separated field; quoted fields keep their blanks."""
        while self.data[self.pos:self.pos + 2] in (b" \x00",):
            self.pos += 2
        out = ""
        if self.data[self.pos:self.pos + 2] == b'"\x00':
            self.pos += 2
            while (c := self.char()) != '"':
                out += c
            return out
        while self.pos < len(self.data) and self.data[self.pos:self.pos + 2] not in (b" \x00", b"\r\x00"):
            out += self.char()
        return out

    def line_end(self):
        while self.data[self.pos:self.pos + 2] == b" \x00":
            self.pos += 2
        if self.data[self.pos:self.pos + 4] != b"\r\x00\n\x00":
            raise ValueError("no line end at %d" % self.pos)
        self.pos += 4

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short data at %d" % self.pos)
        self.pos += n


def main(path):
    ole = olefile.OleFileIO(path)
    names = ["/".join(e) for e in ole.listdir()]
    print("STREAMS " + " ".join(names))
    r = Reader(ole.openstream("ActiveMovieGraph").read())
    if r.token() != "0003":
        raise ValueError("version")
    r.line_end()
    if r.token() != "FILTERS":
        raise ValueError("FILTERS")
    r.line_end()
    word = r.token()
    while word != "CONNECTIONS":
        name, clsid, size = r.token(), r.token(), int(r.token())
        r.pos += 2  # the blank before the data
        r.raw(size)
        r.line_end()
        print("FILTER %s %s %s %d" % (word, name, clsid, size))
        word = r.token()
    r.line_end()
    word = r.token()
    while word not in ("CLOCK", "END"):
        out_pin, in_filter, in_pin, flags = r.token(), r.token(), r.token(), r.token()
        major, sub, fixed, temporal, sample, fmt, size = [r.token() for _ in range(7)]
        r.pos += 2
        r.raw(int(size))
        r.line_end()
        print("CONNECTION %s %s %s %s %s %s %s %s" % (word, out_pin, in_filter, in_pin, major, sub, fmt, size))
        word = r.token()
    if word == "CLOCK":
        r.token()
        print("CLOCK " + r.token())
        r.line_end()
        word = r.token()
    if word != "END":
        raise ValueError("END")
    r.line_end()
    if r.pos != len(r.data):
        raise ValueError("bytes after END")
    print("END")


try:
    main(sys.argv[1])
except (ValueError, OSError, IndexError, UnicodeDecodeError) as e:
    print("bad graph file: %s" % e)
    sys.exit(1)
