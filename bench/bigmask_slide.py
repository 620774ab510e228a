#!/usr/bin/python3
"""Writes a one-slide presentation whose cost is all in one image: a form
drawn twelve times, small, holding a 2 x 2 image whose soft mask is a
34,862 x 4,332 one-bit image (Flate) -- an image far larger than the few
hundred device pixels it covers at low resolutions.

usage: bench/bigmask_slide.py OUT.pdf [MASK_WIDTH MASK_HEIGHT]
"""
import sys
import zlib

from pdfobjects import pdf_bytes


def mask_data(w, h):
    # Bold letter-like shapes: strokes of 300 columns, with crossbars in
    # alternate bands, so that the mask compresses well but is far from
    # uniform at any scale. Rows repeat: each distinct row is built once.
    cache = {}
    out = bytearray()
    for y in range(h):
        band = (y * 8) // h
        key = band % 2
        if key not in cache:
            cache[key] = _row(w, key)
        out += cache[key]
    return bytes(out)


def _row(w, odd):
    row = bytearray((w + 7) // 8)
    for x0 in range(0, w, 1200):
        lo, hi = (x0 + 200, min(w, x0 + 500)) if odd else (x0 + 100, min(w, x0 + 1100))
        for x in range(lo, hi):
            row[x >> 3] |= 0x80 >> (x & 7)
    return bytes(row)


def main():
    out = sys.argv[1]
    mw = int(sys.argv[2]) if len(sys.argv) > 2 else 34862
    mh = int(sys.argv[3]) if len(sys.argv) > 3 else 4332
    smask = zlib.compress(mask_data(mw, mh), 9)
    image = zlib.compress(bytes([200, 30, 30, 30, 90, 200, 240, 200, 40, 20, 160, 60]), 9)
    draws = []
    for i in range(12):
        x, y = 40 + (i % 3) * 220, 60 + (i // 3) * 110
        draws.append("q 160 0 0 20 %d %d cm /F1 Do Q" % (x, y))
    content = ("1 1 1 rg 0 0 720 540 re f\n0 0 0.6 rg 40 480 640 30 re f\n" + "\n".join(draws) + "\n").encode()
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
        b"/Filter /FlateDecode /Length %d >>\nstream\n" % (mw, mh, len(smask)) + smask + b"\nendstream",
    ]
    with open(out, "wb") as f:
        f.write(pdf_bytes(objects))


if __name__ == "__main__":
    main()
