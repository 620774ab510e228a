#!/usr/bin/python3
"""Every page that shows an embedded Type 1 program, printed and drawn:
each corpus document (or the ones named) whose pages use an embedded Type 1
font (as `pdfinspect -f` lists them) is converted by psconvert at level 3,
page by page; Ghostscript draws our PostScript and, apart, the PDF page
itself, both at 150 dpi, and the two are compared by the project's measure
(mean absolute difference of the RGB samples, share of pixels where a
channel differs by more than 64). Ghostscript reads the PDF's own font
program, so a page whose printed glyphs are not the program's (a stand-in
font in its place) stands out. Also listed: every line psconvert prints on
standard error (a program it could not write is named there). Not a test.

  bench/type1programs.py PSCONVERT PDFINSPECT [-pages N] [-j JOBS] [-r DPI]
      [-mean M] [FILE.pdf ...]

A page is listed as different when its mean exceeds M (default 2.0).
"""
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
from PIL import Image

from corpusindex import CORPUS, corpus_index


def run(cmd, timeout=300):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')
    except subprocess.TimeoutExpired:
        return -1, '', 'timeout'


def measure(a_path, b_path):
    a = np.asarray(Image.open(a_path).convert('RGB'))
    b = np.asarray(Image.open(b_path).convert('RGB'))
    # The PostScript page is a whole number of points: up to a point more
    # than the PDF's (3 pixels at 150 dpi) is compared on the common area.
    if abs(a.shape[0] - b.shape[0]) > 3 or abs(a.shape[1] - b.shape[1]) > 3:
        return None
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    d = np.abs(a[:h, :w].astype(np.int16) - b[:h, :w].astype(np.int16))
    return float(d.mean()), float((d.max(axis=2) > 64).mean())


def type1_pages(pdfinspect, pdf, password):
    """Pages with an embedded Type 1 font, and the names of those fonts."""
    cmd = [pdfinspect] + (['-p', password] if password else []) + ['-f', pdf]
    _, out, _ = run(cmd)
    pages = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 5 or parts[0] != 'page' or 'embedded' not in parts:
            continue
        if parts[3] not in ('Type1', 'MMType1'):
            continue
        name = line.split("'")[1] if line.count("'") >= 2 else '?'
        pages.setdefault(int(parts[1]), set()).add(name)
    return pages


def gs_png(src, out, dpi, page=None):
    cmd = ['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=png16m', '-r%d' % dpi,
           '-dTextAlphaBits=4', '-dGraphicsAlphaBits=4', '-sOutputFile=' + out]
    if page:
        cmd += ['-dFirstPage=%d' % page, '-dLastPage=%d' % page]
    code, _, err = run(cmd + [src])
    return code == 0 and os.path.exists(out)


def one_file(job):
    psconvert, pdfinspect, rel, password, max_pages, dpi = job
    pdf = os.path.join(CORPUS, rel) if not os.path.isabs(rel) else rel
    pages = type1_pages(pdfinspect, pdf, password)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for page in sorted(pages)[:max_pages]:
            ps = os.path.join(tmp, 'p%d.ps' % page)
            opts = ['-opw', password, '-upw', password] if password else []
            code, _, err = run([psconvert, '-level3', '-paper', 'match', '-f', str(page), '-l',
                                str(page)] + opts + [pdf, ps])
            notes = [l for l in err.splitlines() if l.strip()]
            ours = os.path.join(tmp, 'ps%d.png' % page)
            ref = os.path.join(tmp, 'pdf%d.png' % page)
            m = None
            if code == 0 and gs_png(ps, ours, dpi) and gs_png(pdf, ref, dpi, page):
                m = measure(ours, ref)
            rows.append((rel, page, sorted(pages[page]), code, m, notes))
    return rows


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    psconvert, pdfinspect = os.path.abspath(args[0]), os.path.abspath(args[1])
    args = args[2:]
    max_pages, jobs, dpi, limit = 3, os.cpu_count() or 2, 150, 2.0
    files = []
    while args:
        a = args.pop(0)
        if a == '-pages':
            max_pages = int(args.pop(0))
        elif a == '-j':
            jobs = int(args.pop(0))
        elif a == '-r':
            dpi = int(args.pop(0))
        elif a == '-mean':
            limit = float(args.pop(0))
        else:
            files.append(a)
    passwords, rels = corpus_index(files)
    work = [(psconvert, pdfinspect, rel, passwords.get(rel, ''), max_pages, dpi) for rel in rels]
    with Pool(jobs) as pool:
        results = [r for rows in pool.map(one_file, work) for r in rows]
    different = 0
    for rel, page, fonts, code, m, notes in results:
        bad = m is None or m[0] > limit
        different += bad
        shown = 'failed (psconvert %d or gs)' % code if m is None else 'mean %.3f share %.5f' % m
        print('%s%s page %d: %s  fonts %s' % ('* ' if bad else '  ', rel, page, shown, ', '.join(fonts)))
        for n in notes:
            print('      stderr: ' + n)
    print('%d pages with embedded Type 1 programs in %d documents; %d above a mean of %.1f' %
          (len(results), len({r[0] for r in results}), different, limit))
    return 0


if __name__ == '__main__':
    sys.exit(main())
