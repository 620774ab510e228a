#!/usr/bin/python3
"""Writes the crafted files of bench/hostilestructures.sh: one-page PDFs whose
structures are cheap to write and were dear to read, each the size at which
it used to cost minutes or gigabytes:

  clipnest.pdf    a clip path of SEGMENTS segments (default 200000) under 100
                  nested "q", painted at every level
  bigstring.pdf   a 100 MB string shown by one Tj
  bigname.pdf     a 100 MB name as the operand of gs
  bigdict.pdf     an ExtGState resource dictionary of a million entries, each
                  looked up once by the page's content
  outline.pdf     an outline of a million top-level items
  ocgs.pdf        a million optional-content groups, half of them off
  widths.pdf      a simple font with a 10^7-entry Widths array and a CID font
                  with a 10^7-entry W array, both showing one line of text
  roundcaps.pdf   one path of a million round-capped, round-joined segments,
                  stroked wide

  bench/hostilestructures.py OUTDIR [SEGMENTS]
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfobjects import pdf_bytes  # noqa: E402

MILLION = 1000000


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_pdf(contents, resources=b"<< >>", extra=(), catalog=b"", media=612):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents 4 0 R >>"
        % (media, media, resources),
        contents,
    ] + list(extra)
    return pdf_bytes(objects)


HELVETICA = b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"


def clipnest_pdf(segments):
    # A star of `segments` points around the page's centre: short edges,
    # so the clip itself is cheap to scan; what cost was its copy per "q".
    pts = []
    for i in range(segments):
        a = 2 * math.pi * i / segments
        r = 250 if i % 2 else 240
        pts.append(b"%.2f %.2f l" % (306 + r * math.cos(a), 306 + r * math.sin(a)))
    pts[0] = pts[0][:-1] + b"m"
    body = b"\n".join(pts) + b"\nh W n\n"
    body += b"0 0 1 rg " + b"q 1 0 0 1 0 0 cm 0 0 612 612 re f\n" * 100 + b"Q\n" * 100
    return page_pdf(stream(b"", body))


def bigstring_pdf():
    text = b"A" * (100 * MILLION)
    return page_pdf(stream(b"", b"BT /F1 12 Tf 50 300 Td (" + text + b") Tj ET"), HELVETICA)


def bigname_pdf():
    name = b"N" * (100 * MILLION)
    return page_pdf(stream(b"", b"/" + name + b" gs 0 0 1 rg 100 100 200 200 re f"))


def bigdict_pdf():
    entries = b"".join(b"/G%d 5 0 R " % i for i in range(MILLION))
    content = b"".join(b"/G%d gs\n" % i for i in range(MILLION)) + b"0 0 1 rg 100 100 200 200 re f"
    return page_pdf(stream(b"", content), b"<< /ExtGState << " + entries + b">> >>",
                    [b"<< /Type /ExtGState /LW 2 >>"])


def outline_pdf():
    # Objects 5 (the outline) and 6 .. 6 + MILLION - 1 (the items).
    first, last = 6, 6 + MILLION - 1
    items = []
    for k in range(first, last + 1):
        nxt = b" /Next %d 0 R" % (k + 1) if k < last else b""
        items.append(b"<< /Title (Item %d) /Parent 5 0 R /Dest [3 0 R /Fit]%s >>" % (k, nxt))
    return page_pdf(stream(b"", b"0 0 1 rg 100 100 200 200 re f"), extra=[
        b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (first, last, MILLION)
    ] + items, catalog=b"/Outlines 5 0 R ")


def ocgs_pdf():
    # Objects 5 .. 5 + MILLION - 1 are the groups; the page marks ten
    # squares as content of the first ten.
    first = 5
    refs = b" ".join(b"%d 0 R" % (first + i) for i in range(MILLION))
    off = b" ".join(b"%d 0 R" % (first + i) for i in range(0, MILLION, 2))
    groups = [b"<< /Type /OCG /Name (G%d) >>" % i for i in range(MILLION)]
    content = b"".join(b"/OC /L%d BDC 0 0 1 rg %d 100 10 10 re f EMC\n" % (i, 50 + 20 * i)
                       for i in range(10))
    props = b"".join(b"/L%d %d 0 R " % (i, first + i) for i in range(10))
    catalog = b"/OCProperties << /OCGs [" + refs + b"] /D << /OFF [" + off + b"] /Order [" + \
        refs + b"] >> >> "
    return page_pdf(stream(b"", content), b"<< /Properties << " + props + b">> >>",
                    extra=groups, catalog=catalog)


def widths_pdf():
    n = 10 * MILLION
    widths = b"[" + b"500 " * n + b"]"
    w = b"[0 [" + b"500 " * n + b"]]"
    fonts = (b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
             b"/FirstChar 0 /LastChar 255 /Widths 5 0 R >> "
             b"/F2 << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H "
             b"/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Helvetica "
             b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
             b"/W 6 0 R >>] >> >> >>")
    content = (b"BT /F1 12 Tf 50 300 Td (Widths) Tj ET "
               b"BT /F2 12 Tf 50 200 Td <002A002B002C> Tj ET")
    return page_pdf(stream(b"", content), fonts, [widths, w])


def roundcaps_pdf():
    # A zigzag of a million short segments across the page, each with round
    # caps and joins at a width far larger than the segment.
    pts = [b"50 50 m"]
    for i in range(1, MILLION + 1):
        pts.append(b"%.3f %d l" % (50 + 500 * i / MILLION, 50 if i % 2 == 0 else 550))
    body = b"1 J 1 j 20 w 0 0 1 RG\n" + b"\n".join(pts) + b"\nS"
    return page_pdf(stream(b"", body))


CASES = {
    "clipnest": clipnest_pdf,
    "bigstring": bigstring_pdf,
    "bigname": bigname_pdf,
    "bigdict": bigdict_pdf,
    "outline": outline_pdf,
    "ocgs": ocgs_pdf,
    "widths": widths_pdf,
    "roundcaps": roundcaps_pdf,
}


def main():
    out = sys.argv[1]
    segments = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    os.makedirs(out, exist_ok=True)
    for name, make in CASES.items():
        data = make(segments) if name == "clipnest" else make()
        with open(os.path.join(out, name + ".pdf"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
