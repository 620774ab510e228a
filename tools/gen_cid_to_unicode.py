#!/usr/bin/python3
"""Generates the cidToUnicode files of the Adobe character collections.

Reads Adobe's CID-to-Unicode mapping resources (Adobe-Japan1-UCS2, ...,
CMaps whose bfchar and bfrange blocks map CIDs to UTF-16) and writes
data/cidToUnicode/<collection>: line n (counted from 1) holds the Unicode
value of CID n-1 in hexadecimal, "0" for a CID without one, up to the highest
CID mapped.

One settled difference: CID 231 of Adobe-Japan1, the half-width space that
the one-byte codes of the Japanese CMaps show, is U+0020 (Adobe's table
gives U+2002 EN SPACE to keep its reverse mapping unique), as other readers
take it.

A destination of several UTF-16 units is decoded to code points (surrogate
pairs joined) and its first code point is kept: the files hold one value per
CID, and the extra code points of these resources are variation selectors
and combining jamo that follow the base character.

The output is committed, so a build never runs this script.  Usage:

  /usr/bin/python3 tools/gen_cid_to_unicode.py [--source DIR] [--out DIR] [--check]

--check compares the would-be output with the committed files and exits 1
when they differ.
"""

import argparse
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_SOURCE = os.path.join(ROOT, "..", "shared", "data", "cid-to-unicode")
DEFAULT_OUT = os.path.join(ROOT, "data", "cidToUnicode")
LICENCE = "LICENSE.txt"

TOKEN = re.compile(rb"<[0-9A-Fa-f\s]*>|\[|\]|[^\s<>\[\]]+")


def first_code_point(units):
    if not units:
        return 0
    u = units[0]
    if 0xD800 <= u <= 0xDBFF and len(units) > 1 and 0xDC00 <= units[1] <= 0xDFFF:
        return 0x10000 + ((u - 0xD800) << 10) + (units[1] - 0xDC00)
    return u


def hex_units(tok):
    digits = re.sub(rb"\s", b"", tok[1:-1]).decode("ascii")
    return [int(digits[i:i + 4], 16) for i in range(0, len(digits) - len(digits) % 4, 4)]


def read_resource(path):
    with open(path, "rb") as f:
        data = b"\n".join(line for line in f.read().splitlines() if not line.startswith(b"%"))
    tokens = TOKEN.findall(data)
    table = {}
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t == b"beginbfchar":
            i += 1
            while tokens[i] != b"endbfchar":
                cid = int(tokens[i][1:-1], 16)
                table[cid] = first_code_point(hex_units(tokens[i + 1]))
                i += 2
        elif t == b"beginbfrange":
            i += 1
            while tokens[i] != b"endbfrange":
                lo, hi, dest = int(tokens[i][1:-1], 16), int(tokens[i + 1][1:-1], 16), tokens[i + 2]
                if dest == b"[":
                    j = i + 3
                    for cid in range(lo, hi + 1):
                        table[cid] = first_code_point(hex_units(tokens[j]))
                        j += 1
                    assert tokens[j] == b"]"
                    i = j + 1
                    continue
                units = hex_units(dest)
                for cid in range(lo, hi + 1):
                    u = list(units)
                    u[-1] += cid - lo
                    table[cid] = first_code_point(u)
                i += 3
        i += 1
    return table


# (collection, CID) -> Unicode value that replaces the resource's.
SETTLED = {("Adobe-Japan1", 231): 0x20}


def render(table):
    top = max(table) if table else -1
    return "".join("%x\n" % table.get(cid, 0) for cid in range(top + 1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", default=DEFAULT_SOURCE)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    outputs = {}
    for name in sorted(os.listdir(args.source)):
        m = re.fullmatch(r"(Adobe-[A-Za-z0-9]+)-UCS2", name)
        if m:
            table = read_resource(os.path.join(args.source, name))
            for (collection, cid), value in SETTLED.items():
                if collection == m.group(1):
                    table[cid] = value
            outputs[m.group(1)] = render(table)
    if args.check:
        differ = False
        for collection, text in outputs.items():
            path = os.path.join(args.out, collection)
            if not os.path.exists(path) or open(path, encoding="ascii").read() != text:
                print("differs: " + path)
                differ = True
        return 1 if differ else 0
    os.makedirs(args.out, exist_ok=True)
    for collection, text in outputs.items():
        with open(os.path.join(args.out, collection), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    shutil.copyfile(os.path.join(args.source, LICENCE), os.path.join(args.out, LICENCE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
