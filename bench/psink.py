#!/usr/bin/python3
"""Whole-corpus sweep of what the PostScript output prints: every corpus
document (or the ones named), pages 1 to N, converted by psconvert at each
language level and as EPS (one file per page), run through Ghostscript
(-dSAFER, nullpage: any error counts), then drawn by Ghostscript (png16m,
72 dpi) and held against our own image of the page as PostScript is meant
to print it: pagerender's drawing of a copy of the document without soft
masks, opacity and blend modes (made with pikepdf). A page whose printed
ink is well above that image's (soft-mask drawings or other content printed
that the page does not show) is listed as darker. Documents the engine does
not open (pagerender draws no page of them) are counted apart. Prints one
line per page and kind that errs or is darker, and per kind the pages
swept, the errors, the darker pages and the median and largest ink ratios.
Not a test.

  bench/psink.py PSCONVERT PAGERENDER [-kinds 1,2,3,eps] [-pages N] [-j JOBS]
                 [-ratio R] [-v] [FILE.pdf ...]

The ink of a page is the sum over its pixels of 1 - luminance / 255, so an
EPS file cropped to its bounding box keeps the ink of the full page. A page
is darker when its ink exceeds ours by more than the ratio R (default 1.5)
and by more than 0.5 % of the page's area (a few letters drawn bolder on a
nearly blank page are not a darker page). -v prints every page.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

from corpusindex import CORPUS, corpus_index
TIMEOUT = 180


def ink(path):
    a = np.asarray(Image.open(path).convert("L"), dtype=np.float64)
    return float((1.0 - a / 255.0).sum()), a.shape[0] * a.shape[1]


def opaque_copy(src, dst, password):
    """A copy of src without soft masks, opacity or blend modes: what
    PostScript output is meant to print. False when pikepdf cannot read it."""
    try:
        import pikepdf
    except ImportError:
        return False
    try:
        pdf = pikepdf.open(src, password=password or "")
    except Exception:
        return False
    seen = set()

    def visit(obj, depth):
        if depth > 64:
            return
        if isinstance(obj, pikepdf.Array):
            for item in obj:
                visit(item, depth + 1)
            return
        if not isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
            return
        if obj.is_indirect:
            key = obj.objgen
            if key in seen:
                return
            seen.add(key)
        d = obj if isinstance(obj, pikepdf.Dictionary) else obj.stream_dict
        if "/SMask" in d:
            if isinstance(obj, pikepdf.Stream):
                del d["/SMask"]
            else:
                d["/SMask"] = pikepdf.Name("/None")
        if "/SMaskInData" in d:
            del d["/SMaskInData"]
        for key in ("/CA", "/ca"):
            if key in d:
                d[key] = 1
        if "/BM" in d:
            d["/BM"] = pikepdf.Name("/Normal")
        for key in list(d.keys()):
            visit(d[key], depth + 1)

    try:
        for obj in pdf.objects:
            visit(obj, 0)
        pdf.save(dst)
    except Exception:
        return False
    return True


def run(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return r


def gs_errors(path, eps):
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage"]
    if eps:
        cmd.append("-dEPSCrop")
    r = run(cmd + [path])
    if r is None:
        return "gs timeout"
    text = (r.stdout + r.stderr).decode("latin-1")
    if r.returncode != 0 or "Error:" in text:
        for line in text.splitlines():
            if "Error" in line:
                return line.strip()[:100]
        return "gs exit %d" % r.returncode
    return ""


def gs_png(path, out, eps):
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72",
           "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out]
    if eps:
        cmd.append("-dEPSCrop")
    r = run(cmd + [path])
    return r is not None and r.returncode == 0


def sweep(job):
    """One document: a list of (kind, page, status, ratio, note)."""
    rel, password, psconvert, pagerender, kinds, max_pages = job
    pdf = rel if os.path.isabs(rel) else os.path.join(CORPUS, rel)
    out = []
    tmp = tempfile.mkdtemp(prefix="psink-")
    try:
        # The pages the engine draws of the document itself, then our
        # image of each without its transparency.
        def render(path, pw):
            cmd = [pagerender, "-r", "72", "-l", str(max_pages)]
            if pw:
                cmd += ["-p", pw]
            run(cmd + [path, os.path.join(tmp, "ours")])
            pages = {}
            for page in range(1, max_pages + 1):
                p = os.path.join(tmp, "ours-%d.png" % page)
                if os.path.exists(p):
                    pages[page] = ink(p)
                    os.remove(p)
            return pages
        ours = render(pdf, password)
        if not ours:
            return [("-", 0, "not opened by the engine", 0.0, "")]
        opaque = os.path.join(tmp, "opaque.pdf")
        if opaque_copy(pdf, opaque, password):
            ours.update(render(opaque, ""))
        pw = ["-opw", password, "-upw", password] if password else []
        for kind in kinds:
            eps = kind == "eps"
            runs = []
            if eps:
                for page in sorted(ours):
                    runs.append(([page], ["-eps", "-f", str(page), "-l", str(page)]))
            else:
                runs.append((sorted(ours), ["-level" + kind, "-paper", "match", "-l",
                                            str(max(ours))]))
            for pages, options in runs:
                ps = os.path.join(tmp, "out.eps" if eps else "out.ps")
                r = run([psconvert] + options + pw + [pdf, ps])
                if r is None or r.returncode != 0:
                    status = "psconvert timeout" if r is None else "psconvert rc %d" % r.returncode
                    out += [(kind, page, status, 0.0, "") for page in pages]
                    continue
                told = set()
                for line in r.stderr.decode("latin-1").splitlines():
                    words = line.split()
                    if len(words) > 3 and words[1] == "page" and words[3] == "uses":
                        told.add(int(words[2]))
                error = gs_errors(ps, eps)
                for f in os.listdir(tmp):
                    if f.startswith("gs-"):
                        os.remove(os.path.join(tmp, f))
                drawn = gs_png(ps, os.path.join(tmp, "gs-%d.png"), eps)
                for page in pages:
                    note = "transparency told" if page in told else ""
                    # The document's pages from 1 on; an EPS file's one.
                    png = os.path.join(tmp, "gs-%d.png" % (1 if eps else page))
                    if error or not drawn or not os.path.exists(png):
                        out.append((kind, page, error or "gs drew no page", 0.0, note))
                        continue
                    printed, _ = ink(png)
                    mine, area = ours[page]
                    ratio = printed / mine if mine > 0 else (1.0 if printed == 0 else float("inf"))
                    out.append((kind, page, "ok", ratio, note, printed - mine, area))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return out


def main():
    sys.stdout.reconfigure(line_buffering=True)
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    psconvert = os.path.abspath(args.pop(0))
    pagerender = os.path.abspath(args.pop(0))
    kinds = ["1", "2", "3", "eps"]
    max_pages = 3
    jobs = 3
    limit = 1.5
    verbose = False
    files = []
    while args:
        a = args.pop(0)
        if a == "-kinds":
            kinds = args.pop(0).split(",")
        elif a == "-pages":
            max_pages = int(args.pop(0))
        elif a == "-j":
            jobs = int(args.pop(0))
        elif a == "-ratio":
            limit = float(args.pop(0))
        elif a == "-v":
            verbose = True
        else:
            files.append(a)
    passwords, rows = corpus_index(files)
    work = [(rel, passwords.get(rel, ""), psconvert, pagerender, kinds, max_pages) for rel in rows]
    results = {k: [] for k in kinds}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for rel, lines in zip(rows, pool.map(sweep, work)):
            for line in lines:
                kind, page, status = line[0], line[1], line[2]
                if kind not in results:
                    print("%s: %s" % (rel, status))
                    continue
                darker = status == "ok" and line[3] > limit and line[5] > 0.005 * line[6]
                results[kind].append((rel, page, status, line[3], darker, bool(line[4])))
                if verbose or status != "ok" or darker:
                    print("%s p%d %s: %s ink ratio %.3f%s%s" % (
                        rel, page, kind, status, line[3], " DARKER" if darker else "",
                        " (" + line[4] + ")" if line[4] else ""))
    for kind in kinds:
        rs = results[kind]
        ok = sorted(r[3] for r in rs if r[2] == "ok")
        errors = sum(1 for r in rs if r[2] != "ok")
        darker = sum(1 for r in rs if r[4])
        told = sum(1 for r in rs if r[5])
        if not ok:
            print("%s: pages %d errors %d" % (kind, len(rs), errors))
            continue
        print("%s: pages %d errors %d darker %d told of transparency %d ink ratio median %.3f "
              "max %.3f" % (kind, len(rs), errors, darker, told, ok[len(ok) // 2], ok[-1]))
        worst = sorted((r for r in rs if r[2] == "ok"), key=lambda r: -r[3])[:3]
        for r in worst:
            print("  largest %s p%d ratio %.3f" % (r[0], r[1], r[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
