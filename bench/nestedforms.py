#!/usr/bin/python3
"""Writes a two-page PDF whose pages draw forms nested LEVELS deep, each
form drawing the one below it twice and using a font dictionary of its own,
all of them over one large embedded TrueType program (DejaVu Sans from
fonts-dejavu) with the same encoding. The resources of the deepest forms
are reached on very many paths, and the font program could be written once
per font dictionary. Used by bench/psnested.sh.

  bench/nestedforms.py OUT.pdf [LEVELS] [FONT.ttf]
"""
import sys

DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def write_pdf(path, levels=14, font_path=DEFAULT_FONT):
    font = open(font_path, "rb").read()
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"
    widths = b" ".join(b"600" for _ in range(32, 127))
    # Every form has a font dictionary of its own, sharing the descriptor
    # and the program.
    font_dict = (b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans "
                 b"/FirstChar 32 /LastChar 126 /Widths [" + widths + b"] "
                 b"/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>")
    objs[6] = (b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 "
               b"/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
               b"/CapHeight 729 /StemV 80 /FontFile2 7 0 R >>")
    objs[7] = (b"<< /Length1 %d /Length %d >>" % (len(font), len(font)), font)
    first_form = 10
    first_font = first_form + levels
    for k in range(levels):
        n = first_form + k
        objs[first_font + k] = font_dict
        font_ref = b"%d 0 R" % (first_font + k)
        if k == 0:
            content = b"BT /F1 4 Tf 0 0 Td (Ab) Tj ET"
            res = b"<< /Font << /F1 " + font_ref + b" >> >>"
        else:
            content = (b"q 0.5 0 0 0.5 0 0 cm /X Do Q q 0.5 0 0 0.5 300 0 cm /Y Do Q "
                       b"BT /F1 6 Tf 0 %d Td (L%d) Tj ET" % (700, k))
            res = (b"<< /XObject << /X %d 0 R /Y %d 0 R >> /Font << /F1 " % (n - 1, n - 1)
                   + font_ref + b" >> >>")
        objs[n] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + res
                   + b" /Length %d >>" % len(content), content)
    top = first_form + levels - 1
    for page, cobj in ((3, 8), (4, 9)):
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                      b"/Resources << /XObject << /T %d 0 R >> >> >>" % (cobj, top))
        content = b"/T Do"
        objs[cobj] = (b"<< /Length %d >>" % len(content), content)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        body = objs[n]
        if isinstance(body, tuple):
            d, data = body
            out += b"%d 0 obj\n" % n + d + b"\nstream\n" + data + b"\nendstream\nendobj\n"
        else:
            out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_pdf(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 14,
              sys.argv[3] if len(sys.argv) > 3 else DEFAULT_FONT)
