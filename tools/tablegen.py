"""Shared parts of the table generators under tools/.

Each generator reads published data from ../shared/data, renders a table as
C++ text, and either writes it to its committed file or, with --check,
compares it with that file, so that a test can show the committed table is
what the generator makes.
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED_DATA = os.path.join(ROOT, "..", "shared", "data")


def read_afm(path):
    """FontBBox and the character metrics (code, name, width) of an AFM file."""
    bbox = None
    chars = []
    with open(path, "r", encoding="latin-1") as f:
        for line in f:
            if line.startswith("FontBBox"):
                bbox = [int(v) for v in line.split()[1:5]]
            elif line.startswith("C "):
                fields = {}
                for part in line.split(";"):
                    words = part.split()
                    if len(words) >= 2:
                        fields[words[0]] = words[1]
                chars.append((int(fields["C"]), fields["N"], int(fields["WX"])))
    if bbox is None:
        raise SystemExit("%s has no FontBBox" % path)
    return bbox, chars


def write_or_check(text, out_path, check):
    """Writes text to out_path, or with check compares them; returns the exit code."""
    if check:
        try:
            with open(out_path, "r", encoding="ascii") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("%s is not what the generator makes" % out_path, file=sys.stderr)
            return 1
        return 0
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    return 0


def main(make_text, input_option, default_input, default_out):
    """Command line of a generator: --INPUT PATH, --out PATH, --check."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--" + input_option, default=default_input)
    ap.add_argument("--out", default=default_out)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    text = make_text(getattr(args, input_option))
    return write_or_check(text, args.out, args.check)
