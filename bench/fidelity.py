#!/usr/bin/python3
"""Rendering fidelity over the corpus: every page of every file of
../shared/corpus rendered at 150 dpi (or DPI) by the release build's render
tool and by `mutool draw`, compared by the project's measure (mean absolute
difference over all RGB samples, 0-255, and the share of pixels where a
channel differs by more than 64, on the common area). Prints one line per
page, then the median and 90th percentile of the mean over all pages and the
20 worst pages.

usage: bench/fidelity.py [DPI] [JOBS]     (after scripts/build.sh release)
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "build", "release", "tools", "pagerender")
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
LIMIT = 120  # seconds per file and program


def pages_of(path, password):
    args = ["mutool", "info"] + (["-p", password] if password else []) + [path]
    try:
        out = subprocess.run(args, capture_output=True, timeout=LIMIT).stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return 0
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def measure(a_path, b_path):
    a = np.asarray(Image.open(a_path).convert("RGB")).astype(np.int32)
    b = np.asarray(Image.open(b_path).convert("RGB")).astype(np.int32)
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    d = np.abs(a[:h, :w] - b[:h, :w])
    size_ok = abs(a.shape[0] - b.shape[0]) <= 1 and abs(a.shape[1] - b.shape[1]) <= 1
    return float(d.mean()), float((d.max(axis=2) > 64).mean()), size_ok


def run_file(row, dpi):
    path, password = row
    full = os.path.join(CORPUS, path)
    count = pages_of(full, password)
    results = []
    if count == 0:
        return [(path, 0, None, None, "mutool cannot open it")]
    pw = ["-p", password] if password else []
    with tempfile.TemporaryDirectory() as work:
        try:
            subprocess.run([TOOL] + pw + ["-r", str(dpi), full, os.path.join(work, "ours")],
                           capture_output=True, timeout=LIMIT)
            subprocess.run(["mutool", "draw", "-q"] + pw + ["-r", str(dpi), "-F", "png", "-o",
                            os.path.join(work, "ref-%d.png"), full], capture_output=True, timeout=LIMIT)
        except subprocess.TimeoutExpired:
            return [(path, 0, None, None, "time limit")]
        for n in range(1, count + 1):
            ours = os.path.join(work, "ours-%d.png" % n)
            ref = os.path.join(work, "ref-%d.png" % n)
            if not os.path.exists(ref):
                results.append((path, n, None, None, "mutool drew nothing"))
            elif not os.path.exists(ours):
                results.append((path, n, None, None, "ours drew nothing"))
            else:
                mean, share, size_ok = measure(ours, ref)
                results.append((path, n, mean, share, "" if size_ok else "size differs"))
    return results


def main():
    dpi = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    if not os.access(TOOL, os.X_OK):
        sys.exit("build the release tools first: scripts/build.sh release")
    rows = []
    with open(os.path.join(CORPUS, "index.tsv")) as f:
        for line in f.read().splitlines()[1:]:
            cells = line.split("\t")
            rows.append((cells[0], cells[1] if len(cells) > 1 else ""))
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        all_results = [r for rs in pool.map(lambda row: run_file(row, dpi), rows) for r in rs]
    measured = [r for r in all_results if r[2] is not None]
    for path, n, mean, share, note in all_results:
        if mean is None:
            print("%-70s %4d  %s" % (path, n, note))
        else:
            print("%-70s %4d  mean %7.3f  share %.5f %s" % (path, n, mean, share, note))
    if not measured:
        return
    means = np.array([r[2] for r in measured])
    print()
    print("pages measured: %d (not measured: %d)" % (len(measured), len(all_results) - len(measured)))
    print("median of the mean: %.3f" % np.median(means))
    print("90th percentile of the mean: %.3f" % np.percentile(means, 90))
    print("the 20 worst pages:")
    for path, n, mean, share, note in sorted(measured, key=lambda r: -r[2])[:20]:
        print("  %-68s %4d  mean %7.3f  share %.5f %s" % (path, n, mean, share, note))


if __name__ == "__main__":
    main()
