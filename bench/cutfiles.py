#!/usr/bin/python3
"""Files cut short: how many open and draw their first page.

Cuts corpus files (plain cross-reference tables and cross-reference streams
alike) at random points chosen from a fixed seed, as an interrupted download
or copy leaves them, and counts for how many of the cut files our render tool
draws page 1 (exit code 0) and `mutool draw` does (a page written), and for
how many each draws page 1 as it draws the whole file (mean difference below
2 on the 0-255 scale, at 36 dpi). With a second render tool, both are counted
on the same cut files (e.g. the tool before and after a change).

  bench/cutfiles.py [--count N] [--seed S] [--cuts LOG] PAGERENDER [PAGERENDER2]

Only files that need no password and whose page 1 every tool draws when the
file is whole are cut. --cuts takes the cut points from the log of an
earlier run (its lines "FILE CUT/LENGTH: ...") instead. A report script, not
a test.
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


def ours_draws(tool, path, work, out="ours"):
    prefix = os.path.join(work, out)
    if os.path.exists(prefix + "-1.png"):
        os.remove(prefix + "-1.png")
    return run([tool, "-r", "36", "-f", "1", "-l", "1", path, prefix]) == 0


def same_page(a, b):
    """True when two renderings of page 1 match: same size, mean difference
    below 2."""
    import numpy as np
    from PIL import Image
    try:
        x = np.asarray(Image.open(a).convert("RGB")).astype(np.int32)
        y = np.asarray(Image.open(b).convert("RGB")).astype(np.int32)
    except (OSError, ValueError):  # missing, or written only in part
        return False
    return x.shape == y.shape and np.abs(x - y).mean() < 2


def mutool_draws(path, work, name="mutool.png"):
    out = os.path.join(work, name)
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
    parser.add_argument("--cuts")
    parser.add_argument("tools", nargs="+")
    args = parser.parse_args()
    tools = args.tools
    work = tempfile.mkdtemp()

    cuts = []  # (kind, name, cut)
    if args.cuts:
        for line in open(args.cuts):
            m = re.match(r"(\S+) (\d+)/(\d+):", line)
            if m:
                data = open(os.path.join(CORPUS, m.group(1)), "rb").read()
                cuts.append((xref_kind(data), m.group(1), int(m.group(2))))
    else:
        rows = [line.rstrip("\n").split("\t")
                for line in open(os.path.join(CORPUS, "index.tsv"))][1:]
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
            if all(ours_draws(t, path, work) for t in tools) and mutool_draws(path, work):
                files[kind].append(name)
        print("whole files drawn by every tool: %d with tables, %d with streams"
              % (len(files["table"]), len(files["stream"])))
        rng = random.Random(args.seed)
        for i in range(args.count):
            kind = "table" if i % 2 == 0 else "stream"
            name = rng.choice(files[kind])
            size = os.path.getsize(os.path.join(CORPUS, name))
            cuts.append((kind, name, rng.randrange(1, size)))

    # Per kind: files, then per tool (ours..., mutool) drawn and drawn as whole.
    counts = {}
    whole_done = set()
    cut_path = os.path.join(work, "cut.pdf")
    for kind, name, cut in cuts:
        path = os.path.join(CORPUS, name)
        data = open(path, "rb").read()
        key = name.replace("/", "_")
        if name not in whole_done:
            for k, t in enumerate(tools):
                ours_draws(t, path, work, "whole%d-%s" % (k, key))
            mutool_draws(path, work, "whole-mutool-%s.png" % key)
            whole_done.add(name)
        with open(cut_path, "wb") as f:
            f.write(data[:cut])
        c = counts.setdefault(kind, [0] * (1 + 2 * (len(tools) + 1)))
        c[0] += 1
        results = []
        for k, t in enumerate(tools):
            drawn = ours_draws(t, cut_path, work)
            same = drawn and same_page(os.path.join(work, "ours-1.png"),
                                       os.path.join(work, "whole%d-%s-1.png" % (k, key)))
            results.append((drawn, same))
        drawn = mutool_draws(cut_path, work)
        same = drawn and same_page(os.path.join(work, "mutool.png"),
                                   os.path.join(work, "whole-mutool-%s.png" % key))
        results.append((drawn, same))
        for k, (d, s2) in enumerate(results):
            c[1 + 2 * k] += d
            c[2 + 2 * k] += s2
        words = ["%s%s" % ("yes" if d else "no", "=" if s2 else "") for d, s2 in results]
        print("%s %d/%d: %s mutool %s" % (name, cut, len(data), " ".join(words[:-1]), words[-1]),
              flush=True)
    print()
    names = ["tool%d" % (k + 1) for k in range(len(tools))] + ["mutool"]
    print("kind    files " + " ".join("%s drawn/as whole" % n for n in names))
    total = [0] * (1 + 2 * (len(tools) + 1))
    for kind, c in sorted(counts.items()):
        print("%-7s %5d " % (kind, c[0]) +
              " ".join("%5d/%-5d" % (c[1 + 2 * k], c[2 + 2 * k]) for k in range(len(names))))
        total = [a + b for a, b in zip(total, c)]
    print("%-7s %5d " % ("all", total[0]) +
          " ".join("%5d/%-5d" % (total[1 + 2 * k], total[2 + 2 * k]) for k in range(len(names))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
