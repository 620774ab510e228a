#!/usr/bin/python3
"""Whole-corpus report of the PostScript output against our own page images:
every corpus document (or the ones named) converted by psconvert at levels 1,
2 and 3 and as EPS (one file per page), rendered by Ghostscript (png16m,
72 dpi, anti-aliased) and compared with pagerender's image of the same page
at 72 dpi by the project's measure: mean absolute difference of the RGB
samples (0-255) and the share of pixels where a channel differs by more than
64. With -before, the same for a second psconvert (an earlier build), page by
page, and the pages that got worse and the Ghostscript errors that are new.
Not a test: the tests fix their own pages and thresholds.

  bench/psagainstimages.py PSCONVERT PAGERENDER [-before PSCONVERT]
      [-modes 1,2,3,eps] [-pages N] [-j JOBS] [-only TEXT] [FILE.pdf ...]

A page counts as worse when its mean grows by more than 0.05 or its share by
more than 0.001; a missing page (Ghostscript stopped before it) counts as a
mean of 255. A page whose PostScript size differs from the image's by more
than a pixel (-paper match takes the media box, the image the crop box) is
counted apart and left out of the figures.
"""
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
from PIL import Image

from corpusindex import CORPUS, corpus_index
MISSING = (255.0, 1.0)
OTHER_SIZE = (-1.0, -1.0)


def measure(a, b):
    if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        return None
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    d = np.abs(a[:h, :w].astype(np.int16) - b[:h, :w].astype(np.int16))
    return float(d.mean()), float((d.max(axis=2) > 64).mean())


def load(path):
    return np.asarray(Image.open(path).convert("RGB"))


def run(cmd, timeout=180):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def ghostscript(ps, pattern, eps):
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72",
           "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + pattern]
    if eps:
        cmd.append("-dEPSCrop")
    g = run(cmd + [ps])
    if g is None:
        return "gs timeout"
    if b"Error:" in g.stdout or b"Error:" in g.stderr or g.returncode != 0:
        text = (g.stdout + g.stderr).decode("latin-1")
        at = text.find("Error:")
        return text[at:].split("\n")[0] if at >= 0 else "gs exit %d" % g.returncode
    return ""


def convert_and_measure(psconvert, pdf, pw, mode, pages, refs, tmp, tag):
    """Measures per page (or MISSING) and the first error text ("" for none)."""
    out = []
    errors = []
    base = ["-paper", "match"]
    if pw:
        base += ["-opw", pw, "-upw", pw]
    if mode == "eps":
        for page in range(1, pages + 1):
            eps = os.path.join(tmp, "%s-%d.eps" % (tag, page))
            r = run([psconvert, "-level2", "-eps", "-f", str(page), "-l", str(page)] + base + [pdf, eps])
            if r is None or r.returncode != 0:
                errors.append("psconvert page %d %s" % (page, "timeout" if r is None else "rc %d" % r.returncode))
                out.append(MISSING)
                continue
            png = os.path.join(tmp, "%s-eps-%d.png" % (tag, page))
            err = ghostscript(eps, png, True)
            if err:
                errors.append("page %d %s" % (page, err))
            out.append(page_measure(png, refs[page - 1]))
        return out, "; ".join(errors)
    ps = os.path.join(tmp, "%s-%s.ps" % (tag, mode))
    r = run([psconvert, "-level" + mode, "-l", str(pages)] + base + [pdf, ps])
    if r is None or r.returncode != 0:
        return [MISSING] * pages, "psconvert %s" % ("timeout" if r is None else "rc %d" % r.returncode)
    pattern = os.path.join(tmp, "%s-%s-%%d.png" % (tag, mode))
    err = ghostscript(ps, pattern, False)
    for page in range(1, pages + 1):
        out.append(page_measure(pattern % page, refs[page - 1]))
    return out, err


def page_measure(png, ref):
    if not os.path.exists(png):
        return MISSING
    m = measure(load(png), ref)
    return m if m is not None else OTHER_SIZE


def one_file(job):
    rel, pw, psconvert, pagerender, before, modes, max_pages = job
    pdf = rel if os.path.isabs(rel) else os.path.join(CORPUS, rel)
    lines = []
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [pagerender, "-r", "72", "-f", "1", "-l", str(max_pages)]
        if pw:
            cmd += ["-p", pw]
        if run(cmd + [pdf, os.path.join(tmp, "ref")]) is None:
            return ["%s pagerender timeout" % rel], []
        refs = []
        for page in range(1, max_pages + 1):
            path = os.path.join(tmp, "ref-%d.png" % page)
            if not os.path.exists(path):
                break
            refs.append(load(path))
        if not refs:
            return ["%s no page image" % rel], []
        pages = len(refs)
        for mode in modes:
            after, after_err = convert_and_measure(psconvert, pdf, pw, mode, pages, refs, tmp, "a")
            prior, prior_err = (None, "")
            if before:
                prior, prior_err = convert_and_measure(before, pdf, pw, mode, pages, refs, tmp, "b")
            for page in range(pages):
                a = after[page]
                b = prior[page] if prior else None
                if a == OTHER_SIZE:
                    lines.append("%s p%d %s size differs" % (rel, page + 1, mode))
                    results.append((mode, rel, -1, None, None))
                    continue
                text = "%s p%d %s mean %.2f share %.4f" % (rel, page + 1, mode, a[0], a[1])
                if b:
                    text += " (before %.2f %.4f)" % b
                    if a[0] > b[0] + 0.05 or a[1] > b[1] + 0.001:
                        text += " WORSE"
                lines.append(text)
                results.append((mode, rel, page + 1, a, b))
            if after_err:
                lines.append("%s %s error: %s" % (rel, mode, after_err))
            if before and after_err and not prior_err:
                lines.append("%s %s NEW ERROR: %s" % (rel, mode, after_err))
            if before and prior_err and not after_err:
                lines.append("%s %s error gone: %s" % (rel, mode, prior_err))
            results.append((mode, rel, 0, after_err, prior_err))
    return lines, results


def main():
    sys.stdout.reconfigure(line_buffering=True)
    args = sys.argv[1:]
    psconvert = args.pop(0)
    pagerender = args.pop(0)
    before = None
    modes = ["1", "2", "3", "eps"]
    max_pages = 3
    jobs = 3
    only = []
    files = []
    while args:
        a = args.pop(0)
        if a == "-before":
            before = args.pop(0)
        elif a == "-modes":
            modes = args.pop(0).split(",")
        elif a == "-pages":
            max_pages = int(args.pop(0))
        elif a == "-j":
            jobs = int(args.pop(0))
        elif a == "-only":
            only.append(args.pop(0))
        else:
            files.append(a)
    passwords, rows = corpus_index(files, only)
    work = [(rel, passwords.get(rel, ""), psconvert, pagerender, before, modes, max_pages)
            for rel in rows]
    summary = {m: [] for m in modes}
    errors = {m: [0, 0, 0] for m in modes}  # after, before, new
    other_size = {m: 0 for m in modes}
    with Pool(jobs) as pool:
        for lines, results in pool.imap(one_file, work):
            for line in lines:
                print(line)
            for mode, rel, page, a, b in results:
                if page == -1:
                    other_size[mode] += 1
                elif page == 0:
                    errors[mode][0] += bool(a)
                    errors[mode][1] += bool(b)
                    errors[mode][2] += bool(a) and not b
                else:
                    summary[mode].append((rel, page, a, b))
    for mode in modes:
        rs = summary[mode]
        if not rs:
            continue
        after = [r[2][0] for r in rs]
        line = "%s: pages %d (%d of another size left out), mean %.3f, worst %.2f" % (
            mode, len(rs), other_size[mode], np.mean(after), max(after))
        if before:
            prior = [r[3][0] for r in rs]
            worse = [r for r in rs if r[2][0] > r[3][0] + 0.05 or r[2][1] > r[3][1] + 0.001]
            better = [r for r in rs if r[2][0] < r[3][0] - 0.05]
            line += " (before mean %.3f, worst %.2f); worse %d, better %d" % (
                np.mean(prior), max(prior), len(worse), len(better))
            line += "; runs with errors %d (before %d, new %d)" % tuple(errors[mode])
        else:
            line += "; runs with errors %d" % errors[mode][0]
        print(line)
        for r in sorted(rs, key=lambda r: -r[2][0])[:3]:
            print("  worst %s p%d mean %.2f share %.4f" % (r[0], r[1], r[2][0], r[2][1]))


if __name__ == "__main__":
    main()
