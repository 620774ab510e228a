#!/usr/bin/python3
"""Writes the crafted pages of bench/hostilepages.sh, each a one-page PDF
that asks for far more work or memory than it is large:

  forms.pdf      LEVELS form XObjects (default 60), each painting the next
                 twice: 2^LEVELS paints from about 11 KB
  groups.pdf     GROUPS transparency groups (default 300), each inside the
                 last, on a 2000 x 2000 pt page
  bombimage.pdf  a 406-byte stream behind four FlateDecode filters that
                 expands to 10^10 zero bytes, drawn as a 100000 x 100000
                 grey image
  bombinline.pdf the same data as an inline image
  bombcontent.pdf the same data as the page's content stream

  bench/hostilepages.py OUTDIR [LEVELS] [GROUPS]
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfobjects import pdf_bytes  # noqa: E402

BOMB_BYTES = 10 ** 10
CHUNK = 16000000  # divides BOMB_BYTES


def zeros_deflated(total):
    """A zlib stream of `total` zero bytes, built without compressing them
    all: each chunk is deflated after a full flush, which resets the
    compressor, so every chunk after the first comes out the same."""
    assert total % CHUNK == 0
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    zero = bytes(CHUNK)
    first = c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH)
    repeat = c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH)
    end = c.flush(zlib.Z_FINISH)
    body = first + repeat * (total // CHUNK - 1) + end
    # Adler-32 of zeros: a stays 1, b grows by 1 per byte.
    adler = ((total % 65521) << 16) | 1
    return b"\x78\xda" + body + struct.pack(">I", adler)


def bomb(layers=4):
    data = zeros_deflated(BOMB_BYTES)
    for _ in range(layers - 1):
        data = zlib.compress(data, 9)
    return data


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_pdf(media, contents, resources=b"<< >>", extra=()):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents 4 0 R >>"
        % (media, media, resources),
        contents,
    ] + list(extra)
    return pdf_bytes(objects)


def forms_pdf(levels):
    # Object 5 + k is form k; form 0 fills a small square, form k > 0
    # paints form k - 1 twice, side by side at half size.
    extra = []
    for k in range(levels):
        if k == 0:
            extra.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                                b"0 0 1 rg 10 10 80 80 re f"))
        else:
            extra.append(stream(
                b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                b"/Resources << /XObject << /X %d 0 R >> >>" % (5 + k - 1),
                b"q .5 0 0 .5 0 0 cm /X Do Q q .5 0 0 .5 50 50 cm /X Do Q"))
    contents = stream(b"", b"q 5 0 0 5 50 50 cm /F Do Q")
    return page_pdf(612, contents, b"<< /XObject << /F %d 0 R >> >>" % (5 + levels - 1), extra)


def groups_pdf(groups, media=2000):
    # Object 5 + k is group k; group 0 fills the page half-transparent,
    # group k > 0 paints group k - 1 (past the form nesting bound, group 0
    # is not reached: what costs is the groups themselves).
    extra = []
    for k in range(groups):
        common = (b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] "
                  b"/Group << /S /Transparency /I true >>" % (media, media))
        if k == 0:
            extra.append(stream(common + b" /Resources << /ExtGState << /A << /ca .5 >> >> >>",
                                b"/A gs 1 0 0 rg 100 100 %d %d re f" % (media - 200, media - 200)))
        else:
            extra.append(stream(common + b" /Resources << /XObject << /G %d 0 R >> >>"
                                % (5 + k - 1), b"/G Do"))
    contents = stream(b"", b"/G Do")
    return page_pdf(media, contents, b"<< /XObject << /G %d 0 R >> >>" % (5 + groups - 1), extra)


def main():
    out = sys.argv[1]
    levels = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    groups = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    os.makedirs(out, exist_ok=True)
    write = lambda name, data: open(os.path.join(out, name), "wb").write(data)
    write("forms.pdf", forms_pdf(levels))
    write("groups.pdf", groups_pdf(groups))
    data = bomb()
    filters = b"/Filter [/FlateDecode /FlateDecode /FlateDecode /FlateDecode]"
    write("bombimage.pdf", page_pdf(
        612, stream(b"", b"q 500 0 0 500 50 50 cm /I Do Q"), b"<< /XObject << /I 5 0 R >> >>",
        [stream(b"/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                b"/ColorSpace /DeviceGray /BitsPerComponent 8 " + filters, data)]))
    inline = (b"q 500 0 0 500 50 50 cm BI /W 100000 /H 100000 /CS /G /BPC 8 "
              b"/F [/Fl /Fl /Fl /Fl] ID\n" + data + b"\nEI Q BT /F1 12 Tf 50 20 Td (after) Tj ET")
    write("bombinline.pdf", page_pdf(
        612, stream(b"", inline),
        b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"))
    write("bombcontent.pdf", page_pdf(612, stream(filters, data)))


if __name__ == "__main__":
    main()
