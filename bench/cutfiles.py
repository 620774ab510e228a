#!/usr/bin/python3
"""Files cut short: how many open and draw their first page.

Cuts corpus files (plain cross-reference tables and cross-reference streams
alike) at random points chosen from a fixed seed, as an interrupted download
or copy leaves them, and counts for how many of the cut files our render tool
draws page 1 (exit code 0) and `mutool draw` does. With a second render tool,
both are counted on the same cut files (e.g. the tool before and after a
change).

  bench/cutfiles.py [--count N] [--seed S] PAGERENDER [PAGERENDER2]

Only files that need no password and whose page 1 both tools draw when the
file is whole are cut. A report script, not a test.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")


def xref_kind(data):
    """'table' or 'stream': what the last "startxref" of the file leads to."""
    found = list(re.finditer(rb"startxref\s+(\d+)", data[-2048:]))
    if not found:
        return None
    header = max(data.find(b"%PDF-"), 0)
    at = header + int(found[-1].group(1))
    head = data[at:at + 40].lstrip()
    if head.startswith(b"xref"):
        return "table"
    if re.match(rb"\d+\s+\d+\s+obj", head):
        return "stream"
    return None


def run(argv):
    """The exit code of a command, or None when it runs past a minute."""
    try:
        return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=60).returncode
    except subprocess.TimeoutExpired:
        return None


def ours_draws(tool, path, work):
    return run([tool, "-r", "36", "-f", "1", "-l", "1", path, os.path.join(work, "ours")]) == 0


def mutool_draws(path, work):
    out = os.path.join(work, "mutool.png")
    if os.path.exists(out):
        os.remove(out)
    code = run(["mutool", "draw", "-q", "-r", "36", "-o", out, path, "1"])
    # mutool ends with 1 after a page whose errors it stepped over: the page
    # it wrote counts, as in the tests' comparisons.
    return code in (0, 1) and os.path.exists(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=180)
    parser.add_argument("--seed", type=int, default=68)
    parser.add_argument("tools", nargs="+")
    args = parser.parse_args()

    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(CORPUS, "index.tsv"))][1:]
    work = tempfile.mkdtemp()
    files = {"table": [], "stream": []}
    for row in rows:
        name, password = row[0], row[1]
        if password:
            continue
        path = os.path.join(CORPUS, name)
        data = open(path, "rb").read()
        kind = xref_kind(data)
        if not kind or b"/Encrypt" in data:
            continue
        if all(ours_draws(t, path, work) for t in args.tools) and mutool_draws(path, work):
            files[kind].append((name, data))
    print("whole files drawn by every tool: %d with tables, %d with streams"
          % (len(files["table"]), len(files["stream"])))

    rng = random.Random(args.seed)
    counts = {kind: [0] * (len(args.tools) + 2) for kind in files}
    cut_path = os.path.join(work, "cut.pdf")
    for i in range(args.count):
        kind = "table" if i % 2 == 0 else "stream"
        name, data = rng.choice(files[kind])
        cut = rng.randrange(1, len(data))
        with open(cut_path, "wb") as f:
            f.write(data[:cut])
        c = counts[kind]
        c[0] += 1
        drawn = [ours_draws(t, cut_path, work) for t in args.tools]
        for k, d in enumerate(drawn):
            c[1 + k] += d
        mutool = mutool_draws(cut_path, work)
        c[-1] += mutool
        print("%s %d/%d: %s mutool %s" % (name, cut, len(data),
                                          " ".join("yes" if d else "no" for d in drawn),
                                          "yes" if mutool else "no"), flush=True)
    print()
    header = "kind    files " + " ".join("tool%d" % (k + 1) for k in range(len(args.tools)))
    print(header + " mutool")
    total = [0] * (len(args.tools) + 2)
    for kind, c in counts.items():
        print("%-7s %5d " % (kind, c[0]) + " ".join("%5d" % v for v in c[1:]))
        total = [a + b for a, b in zip(total, c)]
    print("%-7s %5d " % ("all", total[0]) + " ".join("%5d" % v for v in total[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
