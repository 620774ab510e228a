#!/usr/bin/python3
"""Every page that shows an embedded Type 1 program, printed and drawn:
each corpus document (or the ones named) whose pages use an embedded Type 1
font, simple or CID-keyed (a CIDFontType0 over a Type 1 program), as
`pdfinspect -f` lists them, is converted by psconvert at level 3, page by
page; Ghostscript draws our PostScript and, apart, the PDF page itself, both
at 150 dpi, and the two are compared by the project's measure (mean
absolute difference of the RGB samples, share of pixels where a channel
differs by more than 64). Ghostscript reads the PDF's own font program, so a
page whose printed glyphs are not the program's (a stand-in font in its
place) stands out. With -images, the printed page is also held against our
own image of the page (pagerender at the same resolution): the print shows
each program as the images draw it. Also listed: every line psconvert
prints on standard error (a program it could not write is named there).
Not a test.

  bench/type1programs.py PSCONVERT PDFINSPECT [-pages N] [-j JOBS] [-r DPI]
      [-mean M] [-images PAGERENDER] [FILE.pdf ...]

At most N pages of each document (default 3; the pages are those that show
an embedded Type 1 program). A page is listed as different when its mean
against Ghostscript's drawing of the PDF exceeds M (default 2.0), or,
against our image, when the cells that hold ink on one drawing only or the
ratio of their ink show text missing, added or moved (glyph edges, which
two renderers draw differently, hardly count there). The summary gives the
median and worst of each measure and the pages of each kind of font.
"""
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
from PIL import Image

from corpusindex import CORPUS, corpus_index

# Against our own image, whose glyph edges another renderer draws otherwise
# (text-heavy pages differ by a mean of 4 to 8 between any two renderers,
# and by up to 0.025 of their cells on small or dense pages; Ghostscript
# draws hairlines a pixel wider, up to 1.4 times the ink on a page of thin
# boxes): a page differs when more than CELLS of its cells hold ink on one
# drawing only, or its ink is more than INK times the other's.
CELLS = 0.03
INK = 1.5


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


def cells_and_ink(a_path, b_path):
    """The share of the cells of 16 x 16 pixels that hold ink (a pixel more
    than 64 below white in a channel) on one page but not on the other, and
    the ratio of the pages' ink pixels (the first's to the second's): where
    two renderers draw the same glyphs their edges differ, but missing,
    added or misplaced text shows here. None when the sizes differ."""
    a = np.asarray(Image.open(a_path).convert('RGB')).astype(np.int16)
    b = np.asarray(Image.open(b_path).convert('RGB')).astype(np.int16)
    if abs(a.shape[0] - b.shape[0]) > 3 or abs(a.shape[1] - b.shape[1]) > 3:
        return None
    h = min(a.shape[0], b.shape[0]) // 16 * 16
    w = min(a.shape[1], b.shape[1]) // 16 * 16
    ia = (255 - a[:h, :w]).max(axis=2) > 64
    ib = (255 - b[:h, :w]).max(axis=2) > 64
    ca = ia.reshape(h // 16, 16, w // 16, 16).any(axis=(1, 3))
    cb = ib.reshape(h // 16, 16, w // 16, 16).any(axis=(1, 3))
    return float((ca != cb).mean()), float(ia.sum()) / max(1.0, float(ib.sum()))


def type1_pages(pdfinspect, pdf, password):
    """Pages with an embedded Type 1 font (simple or CID-keyed), and the
    names of those fonts, the CID-keyed ones marked "(CID)"."""
    cmd = [pdfinspect] + (['-p', password] if password else []) + ['-f', pdf]
    _, out, _ = run(cmd)
    pages = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 5 or parts[0] != 'page' or 'embedded' not in parts:
            continue
        if parts[3] not in ('Type1', 'MMType1', 'CidType0'):
            continue
        name = line.split("'")[1] if line.count("'") >= 2 else '?'
        if parts[3] == 'CidType0':
            name += ' (CID)'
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
    psconvert, pdfinspect, pagerender, rel, password, max_pages, dpi = job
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
            m = drawn = None
            printed = code == 0 and gs_png(ps, ours, dpi)
            if printed and gs_png(pdf, ref, dpi, page):
                m = measure(ours, ref)
            if printed and pagerender:
                stem = os.path.join(tmp, 'img%d' % page)
                run([pagerender] + (['-p', password] if password else []) +
                    ['-r', str(dpi), '-f', str(page), '-l', str(page), pdf, stem])
                image = '%s-%d.png' % (stem, page)
                if os.path.exists(image):
                    m2, c2 = measure(ours, image), cells_and_ink(ours, image)
                    drawn = m2 + c2 if m2 and c2 else None
            rows.append((rel, page, sorted(pages[page]), code, m, drawn, notes))
    return rows


def summary(label, values):
    values = sorted(values)
    if not values:
        return '%s: none' % label
    return '%s: median %.3f, worst %.3f' % (label, values[len(values) // 2], values[-1])


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    psconvert, pdfinspect = os.path.abspath(args[0]), os.path.abspath(args[1])
    args = args[2:]
    max_pages, jobs, dpi, limit, pagerender = 3, os.cpu_count() or 2, 150, 2.0, None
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
        elif a == '-images':
            pagerender = os.path.abspath(args.pop(0))
        else:
            files.append(a)
    passwords, rels = corpus_index(files)
    work = [(psconvert, pdfinspect, pagerender, rel, passwords.get(rel, ''), max_pages, dpi)
            for rel in rels]
    with Pool(jobs) as pool:
        results = [r for rows in pool.map(one_file, work) for r in rows]
    different = 0
    for rel, page, fonts, code, m, drawn, notes in results:
        bad = m is None or m[0] > limit or (pagerender and (
            drawn is None or drawn[2] > CELLS or not 1 / INK <= drawn[3] <= INK))
        different += bad
        shown = 'failed (psconvert %d or gs)' % code if m is None else 'mean %.3f share %.5f' % m
        if pagerender:
            shown += ', against our image: ' + ('none' if drawn is None else
                                                'mean %.3f share %.5f cells %.4f ink %.3f' % drawn)
        print('%s%s page %d: %s  fonts %s' % ('* ' if bad else '  ', rel, page, shown, ', '.join(fonts)))
        for n in notes:
            print('      stderr: ' + n)
    cid = [r for r in results if any(f.endswith('(CID)') for f in r[2])]
    print(summary('against Ghostscript\'s drawing of the PDF', [r[4][0] for r in results if r[4]]))
    if pagerender:
        print(summary('against our image, mean', [r[5][0] for r in results if r[5]]))
        print(summary('against our image, cells', [r[5][2] for r in results if r[5]]))
        print(summary('against our image, ink ratio off 1 by',
                      [abs(r[5][3] - 1) for r in results if r[5]]))
    print('%d pages with embedded Type 1 programs (%d of them CID-keyed) in %d documents; '
          '%d above a mean of %.1f' %
          (len(results), len(cid), len({r[0] for r in results}), different, limit))
    return 0


if __name__ == '__main__':
    sys.exit(main())
