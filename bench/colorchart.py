#!/usr/bin/python3
"""Writes a colour test chart of 17 pages, each of 80 filled shapes of varied
form (rectangles, rounded boxes, ellipses, stars, wedges and polygons of
curves and lines), some overlapping, in CalRGB colours, with a caption and a
few lines of Helvetica text per page: pages whose cost is nearly all in
anti-aliased fills of opaque colour.

usage: bench/colorchart.py OUT.pdf [PAGES]
"""
import math
import random
import sys

from pdfobjects import pdf_bytes

CALRGB = (b"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] "
          b"/Matrix [0.4497 0.2446 0.0252 0.3163 0.672 0.1412 0.1845 0.0833 0.9227] >>]")
KAPPA = 0.55228475


def ellipse(cx, cy, rx, ry):
    k = KAPPA
    return ("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
            "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h"
            % (cx + rx, cy,
               cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry,
               cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy,
               cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry,
               cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy))


def rounded(x, y, w, h, r):
    k = r * (1 - KAPPA)
    return ("%.2f %.2f m %.2f %.2f l %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f l "
            "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f l %.2f %.2f %.2f %.2f %.2f %.2f c "
            "%.2f %.2f l %.2f %.2f %.2f %.2f %.2f %.2f c h"
            % (x + r, y, x + w - r, y,
               x + w - k, y, x + w, y + k, x + w, y + r, x + w, y + h - r,
               x + w, y + h - k, x + w - k, y + h, x + w - r, y + h, x + r, y + h,
               x + k, y + h, x, y + h - k, x, y + h - r, x, y + r,
               x, y + k, x + k, y, x + r, y))


def star(cx, cy, r, points, turn):
    out = []
    for i in range(2 * points):
        a = turn + math.pi * i / points
        rr = r if i % 2 == 0 else r * 0.45
        out.append("%.2f %.2f %s" % (cx + rr * math.cos(a), cy + rr * math.sin(a), "m" if i == 0 else "l"))
    return " ".join(out) + " h"


def wedge(cx, cy, r, a0, a1):
    out = ["%.2f %.2f m" % (cx, cy)]
    steps = 6
    for i in range(steps + 1):
        a = a0 + (a1 - a0) * i / steps
        out.append("%.2f %.2f l" % (cx + r * math.cos(a), cy + r * math.sin(a)))
    return " ".join(out) + " h"


def shape(rnd, w, h):
    kind = rnd.randrange(5)
    s = rnd.uniform(25, 110)
    x, y = rnd.uniform(20, w - 20 - s), rnd.uniform(60, h - 60 - s)
    if kind == 0:
        return "%.2f %.2f %.2f %.2f re" % (x, y, s, rnd.uniform(0.4, 1.2) * s)
    if kind == 1:
        return rounded(x, y, s, rnd.uniform(0.5, 1.0) * s, s * 0.2)
    if kind == 2:
        return ellipse(x + s / 2, y + s / 2, s / 2, rnd.uniform(0.4, 0.5) * s)
    if kind == 3:
        return star(x + s / 2, y + s / 2, s / 2, rnd.randrange(5, 9), rnd.uniform(0, 1))
    a0 = rnd.uniform(0, 6)
    return wedge(x + s / 2, y + s / 2, s / 2, a0, a0 + rnd.uniform(1, 4))


def page_content(p, w, h):
    rnd = random.Random(1000 + p)
    ops = ["/CS0 cs"]
    for i in range(80):
        ops.append("%.3f %.3f %.3f sc" % (rnd.random(), rnd.random(), rnd.random()))
        ops.append(shape(rnd, w, h) + (" f*" if i % 7 == 3 else " f"))
    ops.append("0.1 0.1 0.3 sc BT /F1 16 Tf 40 %d Td (Colour chart %d: CalRGB patches) Tj ET" % (h - 40, p + 1))
    for i in range(3):
        ops.append("0.2 0.2 0.2 sc BT /F1 9 Tf 40 %d Td (Patch row %d, gamma 1.8, D65 white point, "
                   "matrix of the sRGB primaries) Tj ET" % (30 - 10 * i + 10, i + 1))
    return "\n".join(ops).encode()


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 17
    w, h = 612, 792
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", CALRGB]
    kids = []
    for p in range(pages):
        content = page_content(p, w, h)
        number = len(objects) + 1
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> /ColorSpace << /CS0 4 0 R >> >> >>"
                       % (w, h, number + 1))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(b"%d 0 R" % number)
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    with open(out, "wb") as f:
        f.write(pdf_bytes(objects))


if __name__ == "__main__":
    main()
