#!/usr/bin/python3
"""Whole-corpus report of the PostScript output: every corpus document (or
the ones named) converted by psconvert at each language level, rendered by
Ghostscript (png16m, 72 dpi, anti-aliased like the reference) and compared with mutool draw of the source at
72 dpi by the project's measure: mean absolute difference of the RGB
samples (0-255) and the share of pixels where a channel differs by more than
64. Prints one line per page and the median, 90th percentile and worst pages
per level. Not a test: the tests fix their own pages and thresholds.

  bench/pscorpus.py PSCONVERT [-levels 1,2,3] [-pages N] [FILE.pdf ...]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

from corpusindex import CORPUS, corpus_index


def measure(a, b):
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        return None
    d = np.abs(a[:h, :w].astype(np.int16) - b[:h, :w].astype(np.int16))
    return float(d.mean()), float((d.max(axis=2) > 64).mean())


def load(path):
    return np.asarray(Image.open(path).convert("RGB"))


def main():
    sys.stdout.reconfigure(line_buffering=True)
    args = sys.argv[1:]
    psconvert = args.pop(0)
    levels = ["1", "2", "3"]
    max_pages = 3
    files = []
    while args:
        a = args.pop(0)
        if a == "-levels":
            levels = args.pop(0).split(",")
        elif a == "-pages":
            max_pages = int(args.pop(0))
        else:
            files.append(a)
    passwords, rows = corpus_index(files)
    results = {lv: [] for lv in levels}
    with tempfile.TemporaryDirectory() as tmp:
        for rel in rows:
            pdf = rel if os.path.isabs(rel) else os.path.join(CORPUS, rel)
            pw = passwords.get(rel, "")
            ref = os.path.join(tmp, "ref-%d.png")
            cmd = ["mutool", "draw", "-q", "-r", "72", "-F", "png", "-o", ref]
            if pw:
                cmd += ["-p", pw]
            try:
                subprocess.run(cmd + [pdf, "1-%d" % max_pages], capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                print("%s mutool timeout" % rel)
                continue
            for lv in levels:
                out = os.path.join(tmp, "out.ps")
                cmd = [psconvert, "-level" + lv, "-paper", "match", "-l", str(max_pages)]
                if pw:
                    cmd += ["-opw", pw, "-upw", pw]
                try:
                    rc = subprocess.run(cmd + [pdf, out], capture_output=True, timeout=120).returncode
                except subprocess.TimeoutExpired:
                    print("%s L%s psconvert timeout" % (rel, lv))
                    continue
                if rc != 0:
                    print("%s L%s psconvert rc %d" % (rel, lv, rc))
                    continue
                for f in os.listdir(tmp):
                    if f.startswith("gs-"):
                        os.remove(os.path.join(tmp, f))
                try:
                    g = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                        "-sDEVICE=png16m", "-r72", "-dTextAlphaBits=4",
                                        "-dGraphicsAlphaBits=4",
                                        "-sOutputFile=" + os.path.join(tmp, "gs-%d.png"), out],
                                       capture_output=True, timeout=120)
                except subprocess.TimeoutExpired:
                    print("%s L%s gs timeout" % (rel, lv))
                    continue
                err = b"Error:" in g.stdout or b"Error:" in g.stderr or g.returncode != 0
                for page in range(1, max_pages + 1):
                    rp = os.path.join(tmp, "ref-%d.png" % page)
                    gp = os.path.join(tmp, "gs-%d.png" % page)
                    if not os.path.exists(rp):
                        break
                    if not os.path.exists(gp):
                        print("%s p%d L%s missing page%s" % (rel, page, lv, " (gs error)" if err else ""))
                        results[lv].append((999, 1, rel, page))
                        continue
                    m = measure(load(rp), load(gp))
                    if m is None:
                        print("%s p%d L%s size differs" % (rel, page, lv))
                        results[lv].append((999, 1, rel, page))
                        continue
                    print("%s p%d L%s mean %.2f share %.4f%s" % (rel, page, lv, m[0], m[1],
                                                              " gs-error" if err else ""))
                    results[lv].append((m[0], m[1], rel, page))
            for f in os.listdir(tmp):
                if f.startswith("ref-"):
                    os.remove(os.path.join(tmp, f))
    for lv in levels:
        rs = sorted(results[lv])
        if not rs:
            continue
        means = [r[0] for r in rs]
        print("level %s: pages %d median %.2f p90 %.2f" % (lv, len(rs), means[len(rs) // 2],
                                                           means[int(len(rs) * 0.9)]))
        for r in rs[-5:]:
            print("  worst %s p%d mean %.2f share %.4f" % (r[2], r[3], r[0], r[1]))


if __name__ == "__main__":
    main()
