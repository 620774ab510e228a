#!/usr/bin/python3
"""Page benchmarks of the release build against mutool, pinned to one core.

  bench/pagebench.py render   [--cpu N] [--runs R] [--dpi D]
      Text pages, rendering alone: `pagerender FILE ""` (renders, writes
      nothing) against `mutool draw -F pnm -o /dev/null` over the text-heavy
      corpus files (at most 20 pages each) and a written file of 17 text
      pages whose sizes change from page to page (Letter, A4, turned).
  bench/pagebench.py images   [--cpu N] [--runs R] [--dpi D]
      The converter's own path: `pagestoimages` writing PNG, JPEG and TIFF
      against `pagerender` writing PNG for the same pages (1-3 of the same
      files): time and peak memory (maximum resident set).
  bench/pagebench.py png      [--cpu N] [--runs R] [--dpi D] [--levels]
      The kit's PNG settings (PngSettingsBench) on pages 1-2 of every corpus
      file, written as BMP by `pagestoimages`: encoding time against the
      settings the kit used before (unfiltered rows at zlib's level 6; at
      level 3 with run-length matching for pages nearly all paper), and file
      size against mutool's PNG files of the same pages (median of the
      per-page ratios); --levels adds zlib's levels, strategies and memory
      levels, with unfiltered rows and with each row's filter chosen, and
      level 3 with its matching tuned otherwise.
  bench/pagebench.py chart    [--cpu N] [--runs R] [--dpi D]
      Pages of many filled shapes, rendering alone: the 17-page colour chart
      of bench/colorchart.py (80 filled paths a page in CalRGB colours, and
      some text) and each of its pages alone, `pagerender FILE ""` against
      `mutool draw -F pnm -o /dev/null`.
  bench/pagebench.py corpus   [--cpu N] [--runs R] [--dpi D] [--before BUILD] [--part K/N]
      Every corpus file, every page, rendering alone as above; with
      --before, the `pagerender` of another build (e.g. one of an older
      commit) as a third command in the same runs. Files that a program
      cannot open or that take more than 60 s are left out. Prints each
      file's figures, the totals and the median of the per-file ratios;
      --part K/N takes every N-th file from the K-th on, to share the
      corpus among several cores.
  bench/pagebench.py topng    [--cpu N] [--runs R] [--dpi D] [--before BUILD]
      The converter's whole run to PNG (`pagestoimages -t 4`, rendering
      included) against `mutool draw -F png` over the text-heavy files (at
      most 20 pages each), a file with a photo and the colour chart; with
      --before, the `pagestoimages` of another build as a third command.
      Prints times and the total size of each program's files.
  bench/pagebench.py cjk      [--cpu N] [--runs R] [--dpi D] [--before BUILD]
      Japanese text whose fonts have no program, drawn with the installed
      stand-in (WenQuanYi Micro Hei, a 5 MB collection): the converter's whole
      run to PNG (`pagestoimages -t 4`) against `mutool draw -F png` for the
      corpus page in 90ms-RKSJ-V and a written document of two pages and four
      such font resources; with --before, the `pagestoimages` of another
      build as a third command; then ten copies of the written document in
      one run of the converter's batch worker (`tools/batchrun`, PNG)
      against ten mutool runs. Then the size of the written document's
      PostScript (`psconvert` at levels 2 and 3, and EPS of its page 2)
      against Ghostscript's ps2write of the same document.
  bench/pagebench.py patterns [--cpu N] [--runs R] [--before BUILD]
      Pages of page-sized tiling-pattern cells, rendering alone at 72, 100,
      120 and 150 dpi (--dpi adds a resolution): `pagerender FILE ""`
      against `mutool draw -F pnm -o /dev/null` for the heavy real-like
      page of 63 cells (bench/hostilepages.py --real tilecells), the same
      with cells half the page wide (two tiles each), and a page
      as a vector graphics library writes its surface patterns (400 fills,
      each with a pattern of its own whose cell is the page, drawn with a
      few paths, some at opacity 0.6, filling the page or a part of it);
      with --before, the `pagerender` of another build as a third command.
  bench/pagebench.py startup  [--cpu N] [--runs R] [--dpi D]
      One-page files, the whole run: `pagerender` writing PNG against
      `mutool draw -F png`, and both rendering alone as above.

Every command of a file runs R times (default 5), the programs alternating
run by run, each pinned with taskset to the same core; a file's figure is the
median of its runs. Times are the CPU time (user + system) of the process,
which other load on a shared machine disturbs less than the wall time (on
one core the two are the same when the machine is idle). Ratios are ours / reference, from the same run. The
release build is made first (scripts/build.sh release); BUILD names another
build folder.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")

# Text-heavy files: papers, LaTeX and word-processor documents.
TEXT_FILES = [
    "pdfjs/tracemonkey_with_editable_annotations.pdf",
    "pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf",
    "pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf",
    "pypdf/006-pdflatex-outline_pdflatex-outline.pdf",
    "pypdf/014-outlines_mistitled_outlines_example.pdf",
    "pypdf/026-latex-multicolumn_multicolumn.pdf",
    "pypdf/021-pdfa_crazyones-pdfa.pdf",
    "pypdf/011-google-doc-document_google-doc-document.pdf",
    "pdfjs/basicapi.pdf",
]

# Small one-page files, where start-up is a large part of the run.
ONE_PAGE_FILES = [
    "pypdf/001-trivial_minimal-document.pdf",
    "pypdf/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf",
    "pypdf/013-reportlab-overlay_reportlab-overlay.pdf",
    "pypdf/016-libre-office-link_libre-office-link.pdf",
    "pypdf/021-pdfa_crazyones-pdfa.pdf",
    "pypdf/022-pdfkit_pdfkit.pdf",
]


def write_mixed_sizes(path):
    """17 pages of standard-font text, each page's size other than the one
    before: Letter, A4 and Letter turned in turn."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from pdfobjects import pdf_bytes
    sizes = [(612, 792), (595, 842), (792, 612)]
    words = ("the quick brown fox jumps over the lazy dog while calibrated colour spaces "
             "keep their white point").split()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for p in range(17):
        w, h = sizes[p % 3]
        lines = ["BT /F1 9 Tf 0.%d 0.2 0.5 rg 40 %d Td (%s) Tj ET"
                 % (i % 10, h - 50 - i * 12, " ".join(words[(i * 7 + j + p) % len(words)] for j in range(12)))
                 for i in range((h - 80) // 12)]
        content = "\n".join(lines).encode()
        number = len(objects) + 1
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % (w, h, number + 1))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(b"%d 0 R" % number)
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count 17 >>"
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects))


def write_surface_patterns(path, count=400):
    """A page as a vector graphics library writes its surface patterns: count
    fills, each with a tiling pattern of its own whose cell is the page (half
    of them stepped by the page, half by twice the page, as for a surface
    that does not repeat), drawn with a filled outline of curves, a
    rectangle and a stroked polyline; every third fill at opacity 0.6, and
    each filling the page or a rectangle of it."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from hostilepages import flate, lcg
    from pdfobjects import pdf_bytes
    r = lcg(96)
    patterns, names, draws = [], [], []
    for i in range(count):
        cx, cy = next(r) % 500 + 50, next(r) % 680 + 50
        cell = (b"q %.2f %.2f %.2f rg %d %d m %d %d %d %d %d %d c %d %d %d %d %d %d c h f "
                % (next(r) % 100 / 100, next(r) % 100 / 100, next(r) % 100 / 100,
                   cx - 40, cy, cx - 40, cy + 50, cx + 40, cy + 50, cx + 40, cy,
                   cx + 40, cy - 50, cx - 40, cy - 50, cx - 40, cy))
        cell += b".9 .8 .2 rg %d %d %d %d re f " % (next(r) % 560, next(r) % 740, 10 + next(r) % 40,
                                                    10 + next(r) % 40)
        cell += b"0 0 0 RG 1.5 w %d %d m %d %d l %d %d l S Q" % tuple(next(r) % 600 for _ in range(6))
        step = b"/XStep 612 /YStep 792" if i % 2 == 0 else b"/XStep 1224 /YStep 1584"
        patterns.append(flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                              b"/BBox [0 0 612 792] " + step + b" /Resources << >>", cell))
        names.append(b"/P%d %d 0 R" % (i, 5 + i))
        area = (b"0 0 612 792" if i % 4 == 0 else
                b"%d %d %d %d" % (next(r) % 400, next(r) % 600, 100 + next(r) % 200, 100 + next(r) % 200))
        opacity = b"/A gs " if i % 3 == 0 else b""
        draws.append(b"q " + opacity + b"/Pattern cs /P%d scn %s re f Q\n" % (i, area))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << " +
               b" ".join(names) + b" >> /ExtGState << /A << /ca .6 >> >> >> /Contents 4 0 R >>",
               flate(b"", b"".join(draws))] + patterns
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects))


def write_japanese_stand_in(path):
    """Two pages of Japanese text in four Type 0 fonts of Adobe-Japan1 with no
    program (three horizontal, one vertical), all drawn with one stand-in."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from pdfobjects import pdf_bytes

    def ucs2(text):
        return b"<" + "".join("%04X" % ord(c) for c in text).encode() + b">"
    page1 = (b"BT /F1 28 Tf 10 130 Td " + ucs2("\u3042\u3044\u3046") + b" Tj ET "
             b"BT /F2 28 Tf 10 80 Td " + ucs2("\u6f22\u5b57") + b" Tj ET "
             b"BT /F3 28 Tf 250 150 Td " + ucs2("\u304b\u304d") + b" Tj ET")
    page2 = b"BT /F4 28 Tf 10 80 Td " + ucs2("\u304f\u3051\u3053AB") + b" Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 200] /Resources << /Font << "
               b"/F1 7 0 R /F2 8 0 R /F3 9 0 R >> >> /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n" % len(page1) + page1 + b"\nendstream",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 200] /Resources << /Font << "
               b"/F4 10 0 R >> >> /Contents 6 0 R >>",
               b"<< /Length %d >>\nstream\n" % len(page2) + page2 + b"\nendstream"]
    names = [b"QvxMinchoPro-Regular", b"QvxGothicPro-Medium", b"QvxMinchoPro-Bold", b"QvxMaruGothic-Regular"]
    for i, name in enumerate(names):
        encoding = b"UniJIS-UCS2-V" if i == 2 else b"UniJIS-UCS2-H"
        objects.append(b"<< /Type /Font /Subtype /Type0 /BaseFont /" + name + b" /Encoding /" + encoding +
                       b" /DescendantFonts [%d 0 R] >>" % (11 + 2 * i))
    for i, name in enumerate(names):
        objects.insert(11 + 2 * i - 1,
                       b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
                       b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> "
                       b"/DW 1000 /W [1 95 500 231 632 500] /FontDescriptor %d 0 R >>" % (12 + 2 * i))
        objects.insert(12 + 2 * i - 1,
                       b"<< /Type /FontDescriptor /FontName /" + name + b" /Flags 6 "
                       b"/FontBBox [-437 -340 1147 1317] /ItalicAngle 0 /Ascent 1317 /Descent -349 "
                       b"/CapHeight 742 /StemV 80 >>")
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects))


def run(cmd, cpu, limit=None):
    """Runs cmd pinned to cpu; returns (CPU seconds, peak resident KB, exit code),
    the exit code None when it ran longer than limit seconds (then killed)."""
    proc = subprocess.Popen(["taskset", "-c", str(cpu)] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timer = threading.Timer(limit, proc.kill) if limit is not None else None
    if timer:
        timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if timer:
        timer.cancel()
        if proc.returncode < 0:
            return 0, 0, None
    seconds = usage.ru_utime + usage.ru_stime
    return seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def measure(commands, cpu, runs, work, limit=None):
    """Runs each named command runs times, alternating; medians per name."""
    times = {name: [] for name, _ in commands}
    memory = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, cmd in commands:
            for entry in os.listdir(work):
                os.remove(os.path.join(work, entry))
            seconds, kb, code = run(cmd, cpu, limit)
            if code not in (0, 3):
                return None
            times[name].append(seconds)
            memory[name].append(kb)
    return ({n: statistics.median(v) for n, v in times.items()},
            {n: statistics.median(v) for n, v in memory.items()})


def build(args):
    folder = os.environ.get("BUILD")
    if folder:
        return os.path.abspath(folder)
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "build.sh"), "release"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release")


def report(rows, names, reference, unit="%10.3f"):
    """Prints per-file times and ratios against the reference, and totals."""
    width = max(len(r[0]) for r in rows) if rows else 10
    others = [n for n in names if n != reference]
    print("%-*s %s   %s" % (width, "file", " ".join("%10s" % n for n in names),
                            " ".join("%12s" % (n + "/" + reference) for n in others)))
    totals = {n: 0.0 for n in names}
    for file, times in rows:
        for n in names:
            totals[n] += times[n]
        ratios = ["%12.2f" % (times[n] / times[reference]) for n in others]
        print("%-*s %s   %s" % (width, file, " ".join(unit % times[n] for n in names),
                                " ".join(ratios)))
    print("%-*s %s   %s" % (width, "total", " ".join(unit % totals[n] for n in names),
                            " ".join("%12.2f" % (totals[n] / totals[reference]) for n in others)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["render", "images", "startup", "png", "chart", "corpus", "topng",
                                     "cjk", "patterns"])
    ap.add_argument("--cpu", type=int, default=2)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--dpi", type=int, default=150)
    ap.add_argument("--levels", action="store_true")
    ap.add_argument("--before", help="another build folder, for `corpus`, `topng` and `cjk`")
    ap.add_argument("--part", default="1/1", help="K/N: the K-th of N parts of the corpus, for `corpus`")
    args = ap.parse_args()
    if not shutil.which("mutool"):
        sys.exit("mutool not found")
    tools = os.path.join(build(args), "tools")
    pagerender = os.path.join(tools, "pagerender")
    pagestoimages = os.path.join(tools, "pagestoimages")
    dpi = str(args.dpi)
    work = tempfile.mkdtemp()
    rows, memory_rows = [], []
    try:
        if args.what == "png":
            pages = os.path.join(work, "pages")
            os.mkdir(pages)
            with open(os.path.join(CORPUS, "index.tsv")) as f:
                rows = [line.split("\t") for line in f.read().splitlines()[1:]]
            for i, row in enumerate(rows):
                path = os.path.join(CORPUS, row[0])
                pw = ["-p", row[1]] if len(row) > 1 and row[1] else []
                try:
                    subprocess.run([pagestoimages] + pw + ["-t", "1", "-r", dpi, "-l", "2", path,
                                    os.path.join(pages, "f%03d-" % i)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=60)
                    subprocess.run(["mutool", "draw", "-q"] + pw + ["-r", dpi, "-F", "png", "-o",
                                    os.path.join(pages, "m%03d-%%d.png" % i), path, "1-2"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                except subprocess.TimeoutExpired:
                    pass
            bmps = []
            for f in sorted(os.listdir(pages)):
                if not f.endswith(".bmp"):
                    continue
                # f003-00002.bmp pairs with mutool's m003-2.png.
                ref = os.path.join(pages, "m%s-%d.png" % (f[1:4], int(f[5:10])))
                if os.path.exists(ref):
                    bmps.append(os.path.join(pages, f) + "=" + ref)
            bench = os.path.join(os.path.dirname(tools), "bench", "PngSettingsBench")
            subprocess.run(["taskset", "-c", str(args.cpu), bench, "-n", str(args.runs)] +
                           (["-levels"] if args.levels else []) + bmps)
            return
        if args.what == "chart":
            chart = os.path.join(tempfile.mkdtemp(), "chart.pdf")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "colorchart.py"), chart], check=True)
            for page in ["1-17"] + [str(p) for p in range(1, 18)]:
                first, _, last = page.partition("-")
                got = measure([
                    ("ours", [pagerender, "-r", dpi, "-f", first, "-l", last or first, chart, ""]),
                    ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-F", "pnm", "-o", "/dev/null",
                                chart, page]),
                ], args.cpu, args.runs, work)
                if got:
                    rows.append(("chart pages " + page, got[0]))
            shutil.rmtree(os.path.dirname(chart), ignore_errors=True)
            print("Colour chart, rendering alone at %s dpi, median of %d runs:" % (dpi, args.runs))
            report(rows[:1], ["ours", "mutool"], "mutool")
            print("Each page alone (the total is of the one-page runs):")
            report(rows[1:], ["ours", "mutool"], "mutool")
            return
        if args.what == "patterns":
            names = ["ours", "mutool"] + (["before"] if args.before else [])
            doc_dir = tempfile.mkdtemp()
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "hostilepages.py"), doc_dir,
                            "--real", "tilecells"], check=True, stdout=subprocess.DEVNULL)
            write_surface_patterns(os.path.join(doc_dir, "surfaces.pdf"))
            # The heavy page with cells half the page wide, stepped by half
            # the page: two tiles of each cell fill the page.
            with open(os.path.join(doc_dir, "tilecells.pdf"), "rb") as f:
                half = f.read().replace(b"/BBox [0 0 612 792] /XStep 612 /YStep 792",
                                        b"/BBox [0 0 306 792] /XStep 306 /YStep 792")
            with open(os.path.join(doc_dir, "halfcells.pdf"), "wb") as f:
                f.write(half)
            dpis = sorted({72, 100, 120, 150} | ({args.dpi} if "--dpi" in sys.argv else set()))
            for file in ["tilecells.pdf", "halfcells.pdf", "surfaces.pdf"]:
                path = os.path.join(doc_dir, file)
                for d in dpis:
                    commands = [
                        ("ours", [pagerender, "-r", str(d), path, ""]),
                        ("mutool", ["mutool", "draw", "-q", "-r", str(d), "-F", "pnm", "-o", "/dev/null",
                                    path]),
                    ]
                    if args.before:
                        commands.append(("before", [os.path.join(os.path.abspath(args.before), "tools",
                                                                 "pagerender"), "-r", str(d), path, ""]))
                    # An older build may take many seconds a page at 100 dpi.
                    got = measure(commands, args.cpu, args.runs, work, 300)
                    if got:
                        rows.append(("%s at %d dpi" % (file, d), got[0]))
                        memory_rows.append(("%s at %d dpi" % (file, d), got[1]))
            shutil.rmtree(doc_dir, ignore_errors=True)
            print("Pages of page-sized pattern cells, rendering alone, CPU seconds, median of %d runs:"
                  % args.runs)
            report(rows, names, "mutool")
            print("Peak resident memory (MB):")
            report([(f, {n: kb / 1024 for n, kb in m.items()}) for f, m in memory_rows], names,
                   "mutool", "%10.1f")
            return
        if args.what == "corpus":
            names = ["ours", "mutool"] + (["before"] if args.before else [])
            with open(os.path.join(CORPUS, "index.tsv")) as f:
                index = [line.split("\t") for line in f.read().splitlines()[1:]]
            k, n = (int(v) for v in args.part.split("/"))
            index = index[k - 1::n]
            for row in index:
                path = os.path.join(CORPUS, row[0])
                pw = ["-p", row[1]] if len(row) > 1 and row[1] else []
                commands = [
                    ("ours", [pagerender] + pw + ["-r", dpi, path, ""]),
                    ("mutool", ["mutool", "draw", "-q"] + pw + ["-r", dpi, "-F", "pnm", "-o", "/dev/null",
                                                                path]),
                ]
                if args.before:
                    commands.append(("before", [os.path.join(os.path.abspath(args.before), "tools",
                                                             "pagerender")] + pw + ["-r", dpi, path, ""]))
                got = measure(commands, args.cpu, args.runs, work, 60)
                if got:
                    rows.append((row[0], got[0]))
                    print(row[0], " ".join("%s %.3f" % (n, got[0][n]) for n in names), flush=True)
                else:
                    print(row[0], "left out (fails or too slow)", flush=True)
            print("Every corpus file, rendering alone at %s dpi, median of %d runs:" % (dpi, args.runs))
            report(rows, names, "mutool")
            for n in names[:1] + names[2:]:
                print("median of the per-file ratios %s/mutool: %.3f"
                      % (n, statistics.median(t[n] / t["mutool"] for _, t in rows if t["mutool"] > 0)))
            return
        if args.what == "cjk":
            names = ["ours", "mutool"] + (["before"] if args.before else [])
            doc_dir = tempfile.mkdtemp()
            written = os.path.join(doc_dir, "japanese.pdf")
            write_japanese_stand_in(written)
            for file in ["pdfjs/issue11555.pdf", written]:
                path = os.path.join(CORPUS, file)
                commands = [
                    ("ours", [pagestoimages, "-t", "4", "-r", dpi, path, os.path.join(work, "o-")]),
                    ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-F", "png", "-o",
                                os.path.join(work, "m-%d.png"), path]),
                ]
                if args.before:
                    commands.append(("before", [os.path.join(os.path.abspath(args.before), "tools",
                                                             "pagestoimages"), "-t", "4", "-r", dpi,
                                                path, os.path.join(work, "b-")]))
                got = measure(commands, args.cpu, args.runs, work)
                if got:
                    rows.append(("written: 2 pages, 4 font resources" if file == written else file, got[0]))
            print("Japanese pages with an installed stand-in, whole run to PNG at %s dpi, median of %d runs:"
                  % (dpi, args.runs))
            report(rows, names, "mutool")
            # The converter's own road: one run over many documents, the
            # stand-in read once, against one mutool run per document.
            batch = os.path.join(doc_dir, "batch")
            home = os.path.join(doc_dir, "home")
            os.mkdir(batch)
            os.mkdir(home)
            for i in range(10):
                shutil.copy(written, os.path.join(batch, "japanese%d.pdf" % i))
            with open(os.path.join(home, "Settings.ini"), "w") as f:
                f.write("[Settings]\noutType=0\noutMode=1\noutput=%s\n[Options]\nexists=1\n"
                        "[Image]\ntype=3\nxdpi=%s\nydpi=%s\n" % (work, dpi, dpi))
            mutool_loop = "; ".join("mutool draw -q -r %s -F png -o %s %s" % (
                dpi, os.path.join(work, "m%d-%%d.png" % i), os.path.join(batch, "japanese%d.pdf" % i))
                for i in range(10))
            commands = [("ours", [os.path.join(tools, "batchrun"), "--home", home, batch]),
                        ("mutool", ["bash", "-c", mutool_loop])]
            if args.before:
                commands.append(("before", [os.path.join(os.path.abspath(args.before), "tools", "batchrun"),
                                            "--home", home, batch]))
            got = measure(commands, args.cpu, args.runs, work)
            if got:
                print("Ten copies of the written document, one converter run (`batchrun`, PNG) against "
                      "ten mutool runs:")
                report([("10 documents, 20 pages", got[0])], names, "mutool")
            psconvert = os.path.join(tools, "psconvert")
            sizes = []
            for label, options in [("level 2", ["-level2"]), ("level 3", ["-level3"]),
                                   ("EPS of page 2", ["-eps", "-f", "2", "-l", "2"])]:
                out = os.path.join(doc_dir, "ours.ps")
                subprocess.run([psconvert] + options + [written, out], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                sizes.append((label, os.path.getsize(out)))
            if shutil.which("gs"):
                out = os.path.join(doc_dir, "gs.ps")
                subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                                "-sOutputFile=" + out, written], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                sizes.append(("Ghostscript ps2write", os.path.getsize(out)))
            print("PostScript of the written document (bytes):")
            for label, size in sizes:
                print("  %-22s %10d" % (label, size))
            shutil.rmtree(doc_dir, ignore_errors=True)
            return
        if args.what == "topng":
            names = ["ours", "mutool"] + (["before"] if args.before else [])
            chart_dir = tempfile.mkdtemp()
            chart = os.path.join(chart_dir, "chart.pdf")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "colorchart.py"), chart], check=True)
            sizes = {n: 0 for n in names}
            for file in TEXT_FILES + ["pypdf/003-pdflatex-image_pdflatex-image.pdf", chart]:
                path = os.path.join(CORPUS, file)
                commands = [
                    ("ours", [pagestoimages, "-t", "4", "-r", dpi, "-l", "20", path, os.path.join(work, "o-")]),
                    ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-F", "png", "-o",
                                os.path.join(work, "m-%d.png"), path, "1-20"]),
                ]
                if args.before:
                    commands.append(("before", [os.path.join(os.path.abspath(args.before), "tools",
                                                             "pagestoimages"), "-t", "4", "-r", dpi, "-l", "20",
                                                path, os.path.join(work, "b-")]))
                got = measure(commands, args.cpu, args.runs, work)
                if not got:
                    continue
                rows.append((os.path.basename(file) if file == chart else file, got[0]))
                # One more run of each, for the sizes of its files.
                for name, cmd in commands:
                    for entry in os.listdir(work):
                        os.remove(os.path.join(work, entry))
                    run(cmd, args.cpu)
                    sizes[name] += sum(os.path.getsize(os.path.join(work, e)) for e in os.listdir(work))
            shutil.rmtree(chart_dir, ignore_errors=True)
            print("Whole run to PNG at %s dpi, median of %d runs:" % (dpi, args.runs))
            report(rows, names, "mutool")
            print("Bytes written: " + ", ".join("%s %d (%.3f of mutool's)" % (n, sizes[n], sizes[n] / sizes["mutool"])
                                                for n in names))
            return
        if args.what == "render":
            names = ["ours", "mutool"]
            # Outside work, which is emptied before every run.
            mixed_dir = tempfile.mkdtemp()
            mixed = os.path.join(mixed_dir, "mixed-sizes.pdf")
            write_mixed_sizes(mixed)
            for file in TEXT_FILES + [mixed]:
                path = os.path.join(CORPUS, file)
                if file == mixed:
                    file = "written: 17 pages of mixed sizes"
                got = measure([
                    ("ours", [pagerender, "-r", dpi, "-l", "20", path, ""]),
                    ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-F", "pnm", "-o", "/dev/null",
                                path, "1-20"]),
                ], args.cpu, args.runs, work)
                if got:
                    rows.append((file, got[0]))
            shutil.rmtree(mixed_dir, ignore_errors=True)
            print("Rendering alone at %s dpi (no file written), median of %d runs:" % (dpi, args.runs))
            report(rows, names, "mutool")
        elif args.what == "images":
            names = ["render", "png", "jpeg", "tiff"]
            out = os.path.join(work, "p")
            for file in TEXT_FILES:
                path = os.path.join(CORPUS, file)
                common = ["-r", dpi, "-l", "3", path]
                got = measure([
                    ("render", [pagerender] + common + [out]),
                    ("png", [pagestoimages, "-t", "4"] + common + [out]),
                    ("jpeg", [pagestoimages, "-t", "3"] + common + [out]),
                    ("tiff", [pagestoimages, "-t", "6"] + common + [out]),
                ], args.cpu, args.runs, work)
                if got:
                    rows.append((file, got[0]))
                    memory_rows.append((file, got[1]))
            print("Pages 1-3 at %s dpi to files, median of %d runs; seconds:" % (dpi, args.runs))
            report(rows, names, "render")
            print("Peak memory (KB):")
            report(memory_rows, names, "render", "%10.0f")
        else:
            names = ["ours", "mutool"]
            render_rows = []
            for file in ONE_PAGE_FILES:
                path = os.path.join(CORPUS, file)
                got = measure([
                    ("ours", [pagerender, "-r", dpi, path, os.path.join(work, "p")]),
                    ("mutool", ["mutool", "draw", "-q", "-r", dpi, "-F", "png", "-o",
                                os.path.join(work, "m-%d.png"), path]),
                    ("ours-none", [pagerender, "-r", dpi, path, ""]),
                    ("mutool-none", ["mutool", "draw", "-q", "-r", dpi, "-F", "pnm", "-o", "/dev/null",
                                     path]),
                ], args.cpu, args.runs, work)
                if got:
                    rows.append((file, {n: got[0][n] for n in names}))
                    render_rows.append((file, {"ours": got[0]["ours-none"],
                                               "mutool": got[0]["mutool-none"]}))
            print("One-page files, whole run to PNG at %s dpi, median of %d runs:" % (dpi, args.runs))
            report(rows, names, "mutool")
            print("The same, rendering alone (no file written):")
            report(render_rows, names, "mutool")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
