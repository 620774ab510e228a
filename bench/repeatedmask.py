#!/usr/bin/python3
"""A soft mask drawn many times on one page, against mutool draw.

The page places one form 164 times, small; the form holds a 2 x 2 image
whose soft mask is a 34,862 x 4,332 one-bit Flate image of speckled rows
(little that Flate can shorten, so that decoding it costs real time). The
page is rendered with the release build's pagerender (writing nothing) and
with `mutool draw -F pnm -o /dev/null` at 72 and 150 dpi, each pinned to one
core, alternating run by run; a figure is the median CPU time (user +
system) of its runs. Prints both, the ratio ours / mutool and the project's
rendering measure between the two pages.

usage: bench/repeatedmask.py [--cpu N] [--runs R] [--draws D]
    (BUILD names a build folder other than build/release)
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

from pdfobjects import pdf_bytes

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MASK_WIDTH, MASK_HEIGHT = 34862, 4332


def mask_data():
    # 256 distinct rows of random speckle in a random order: rows repeat, but
    # rarely within Flate's 32 KB reach.
    rnd = random.Random(7)
    row_bytes = (MASK_WIDTH + 7) // 8
    rows = [rnd.randbytes(row_bytes) for _ in range(256)]
    return b"".join(rows[rnd.randrange(256)] for _ in range(MASK_HEIGHT))


def write_page(path, draws):
    smask = zlib.compress(mask_data(), 6)
    image = zlib.compress(bytes([200, 30, 30, 30, 90, 200, 240, 200, 40, 20, 160, 60]), 9)
    content = ["1 1 1 rg 0 0 720 540 re f"]
    for i in range(draws):
        x, y = 20 + (i % 12) * 58, 20 + (i // 12) * 36
        content.append("q 50 0 0 12 %d %d cm /F1 Do Q" % (x, y))
    content = ("\n".join(content) + "\n").encode()
    form = b"q 1 0 0 1 0 0 cm /Im1 Do Q"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 540] /Contents 4 0 R "
        b"/Resources << /XObject << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 6 0 R >> >> "
        b"/Length %d >>\nstream\n" % len(form) + form + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Filter /FlateDecode /SMask 7 0 R /Length %d >>\nstream\n" % len(image) + image + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 "
        b"/Filter /FlateDecode /Length %d >>\nstream\n" % (MASK_WIDTH, MASK_HEIGHT, len(smask)) + smask
        + b"\nendstream",
    ]
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects))


def cpu_seconds(cmd, cpu):
    proc = subprocess.Popen(["taskset", "-c", str(cpu)] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime


def measure(a_path, b_path):
    a = np.asarray(Image.open(a_path).convert("RGB")).astype(np.int32)
    b = np.asarray(Image.open(b_path).convert("RGB")).astype(np.int32)
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    d = np.abs(a[:h, :w] - b[:h, :w])
    return d.mean(), 100.0 * (d.max(axis=2) > 64).mean()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpu", type=int, default=2)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--draws", type=int, default=164)
    args = ap.parse_args()
    if not shutil.which("mutool"):
        sys.exit("mutool not found")
    build = os.environ.get("BUILD")
    if not build:
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "build.sh"), "release"], check=True,
                       stdout=subprocess.DEVNULL)
        build = os.path.join(ROOT, "build", "release")
    tool = os.path.join(os.path.abspath(build), "tools", "pagerender")
    work = tempfile.mkdtemp()
    try:
        page = os.path.join(work, "page.pdf")
        write_page(page, args.draws)
        print("%d draws of a %d x %d one-bit soft mask, median CPU seconds of %d runs:"
              % (args.draws, MASK_WIDTH, MASK_HEIGHT, args.runs))
        for dpi in ("72", "150"):
            ours, ref = [], []
            for _ in range(args.runs):
                ours.append(cpu_seconds([tool, "-r", dpi, page, ""], args.cpu))
                ref.append(cpu_seconds(["mutool", "draw", "-q", "-r", dpi, "-F", "pnm", "-o", "/dev/null",
                                        page], args.cpu))
            o, r = statistics.median(ours), statistics.median(ref)
            subprocess.run([tool, "-r", dpi, page, os.path.join(work, "ours")], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run(["mutool", "draw", "-q", "-r", dpi, "-F", "png", "-o", os.path.join(work, "ref.png"),
                            page], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mean, share = measure(os.path.join(work, "ours-1.png"), os.path.join(work, "ref.png"))
            print("  %4s dpi: ours %.3f s, mutool %.3f s, ratio %.2f; against mutool: mean %.3f, "
                  "share %.4f%%" % (dpi, o, r, o / r, mean, share))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
