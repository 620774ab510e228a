#!/usr/bin/python3
"""Writes a four-page letter-size PDF whose cost is small images enlarged
over the whole page: a 24 x 16 RGB image placed upright (page 1) and with
its rows running upwards (page 2, a negative d in the matrix), a 13 x 9
image mask in the fill colour (page 3), and the RGB image under a circular
clip, whose anti-aliased edge is painted through the clip (page 4).

usage: bench/imagescale_page.py OUT.pdf
"""
import sys
import zlib

from pdfobjects import pdf_bytes

W, H = 612, 792


def rgb(w, h):
    return bytes((x * 53 + y * 17) & 255 if c == 0 else (x * 11 + y * 97) & 255 if c == 1 else (x * y * 7) & 255
                 for y in range(h) for x in range(w) for c in range(3))


def mask(w, h):
    out = bytearray()
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if (x + 2 * y) % 5 < 2:
                row[x >> 3] |= 0x80 >> (x & 7)
        out += row
    return bytes(out)


def stream(head, data):
    data = zlib.compress(data, 9)
    return head + b" /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def main():
    circle = (b"306 46 m 449 46 566 253 566 396 c 566 539 449 746 306 746 c "
              b"163 746 46 539 46 396 c 46 253 163 46 306 46 c h W n ")
    contents = [
        b"q 612 0 0 792 0 0 cm /I Do Q",
        b"q 612 0 0 -792 0 792 cm /I Do Q",
        b"q 0.1 0.3 0.7 rg 612 0 0 792 0 0 cm /M Do Q",
        b"q " + circle + b"612 0 0 792 0 0 cm /I Do Q",
    ]
    n = len(contents)
    # Objects: 1 catalog, 2 pages, 3 image, 4 mask, then a page and its
    # contents for each page.
    kids = " ".join("%d 0 R" % (5 + 2 * i) for i in range(n)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % n,
        stream(b"<< /Type /XObject /Subtype /Image /Width 24 /Height 16 /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8", rgb(24, 16)),
        stream(b"<< /Type /XObject /Subtype /Image /Width 13 /Height 9 /ImageMask true "
               b"/BitsPerComponent 1", mask(13, 9)),
    ]
    for i, c in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /XObject << /I 3 0 R /M 4 0 R >> >> >>" % (W, H, 6 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
    with open(sys.argv[1], "wb") as f:
        f.write(pdf_bytes(objects))


if __name__ == "__main__":
    main()
