#!/usr/bin/python3
"""Small pages cut by hand from what the generator of costly pages found
(bench/costlypages.sh; the seeds are in bench/costlypages-seeds.tsv), each
showing one kind of work that the page's budget does not pay for as it
costs, so that the kind can be measured before and after a fix
(bench/costlypages.sh -seeds "cut:NAME ..." runs them through every tool
with the calibration page):

  tintfunction   1,000 selections ("cs") of a Separation colour space whose
                 tint transform is a sampled function of a million samples
                 (3 MB decoded from a 16 KB file), each with a small fill
  tintimages     1,000 inline images of one pixel in that colour space
  wildstrokes    200 strokes, one point wide, of paths of 57 curves whose
                 control points reach past the page, so that each curve
                 loops across it
  wildclips      3,000 clips of such paths, a small fill under each
  wildfills      3,000 fills of such paths
  maskrects      a 5 x 3 image whose /Mask is a 1,896 x 874 stencil of
                 noise, drawn 100 times (PostScript levels 2 and 3 and EPS
                 write the mask as rectangles at every use)
  pspaths        one stroked path of 2,000 curves in a form drawn 10,000
                 times (PostScript writes each curve's numbers at every use)
  psforms        231 wide strokes of 542 curves each in a form drawn 542
                 times under a soft mask (seed 400): PostScript writes
                 every curve's numbers at every use, leaving the mask out
  fontnames      600,000 selections ("Tf") among 10,000 names of one font,
                 a glyph shown after each
  textglyphs     10 million glyphs of Helvetica at 3 pt (a form of 20,000
                 drawn 500 times), each shown alone on a line of its own
                 all over the page and read as eight ideographs (its
                 ToUnicode map): the text and HTML outputs keep each glyph
                 with its text
  clipspecks     one clip, even-odd, of a polygon of 100 corners anywhere
                 on the page, and 100,000 fills of a square point under it,
                 each somewhere else on the page (the clip's rows are made
                 again for each)
  fontwalk       4,000 annotations sharing one appearance whose resources
                 name 250 fonts of one embedded Type 1 program (PostScript
                 looks at every font of the resources again for each
                 annotation, inflating its program to tell its type)
  fontwalkown    4,000 annotations, each with an appearance of its own whose
                 own resources name one font of that program 250 times:
                 no object to walk once, no Font dictionary to share, so
                 the PostScript set-up makes a million fonts unless it
                 pays for each
  maskrectsmany  40 images of 5 x 3 pixels, each with a stencil /Mask of its
                 own, a 1,896 x 874 checkerboard of single pixels, each
                 drawn once (PostScript level 2 and EPS clip each to the
                 rectangles of its mask, nothing to keep)
  imagespecks    an RGB image of one pixel drawn one point square 20
                 million times (a form of 200 draws, drawn 100,000 times):
                 each draw opens the image's stream again (a seek and a
                 read of the file) and makes its colour tables
  imagecodecs    a 128 x 128 RGB image of photo-like samples in
                 ASCIIHexDecode, drawn one point square 2 million times:
                 each draw decodes it again, at a cost per byte that
                 depends on its decoders (CODEC in place of "imagecodecs",
                 written imagecodecs-CODEC: raw, flate, ahx, a85, rl, dct,
                 lzw, jpx; g4, jbig2 (arithmetic) and jbig2mmr on a 512 x
                 512 one-bit grey image of short runs; rc4, aes128 and aes256 the stored
                 image in a file qpdf encrypts)
  dctspecks      an 8 x 8 RGB image in DCTDecode drawn one point square 20
                 million times: each draw starts a decoder, which reads the
                 JPEG's headers and builds the look-up tables of its
                 Huffman codes before the first sample
  glyphsizes     one TrueType glyph of 26,598 points (a star of as many
                 spikes) shown once at each of 20,000 sizes from 1 to 200 pt:
                 the glyph engine loads and renders it at each size, in
                 time that grows as its points times its box (it was paid
                 a flat load and its box)
  faintlattice   100,000 fills of the page with a pattern of cells 0.001 pt
                 apart, a hundredth of each painted: the average of the
                 lattice painted at that opacity, over a page whose alpha
                 the rounded blend stops raising at 213, pixel by pixel with
                 three divisions each (at 0.75, tinypatterns in
                 bench/budgetkinds.py, the page turns opaque and it took a
                 third as long; faintfills there is the same without the
                 pattern)
  latticecells   29 annotations whose appearance fills the page 160 times
                 with a pattern of cells of 8.89 pt, its cell filling
                 itself 1,219 times with a lattice of cells 0.00055 pt
                 apart, each a wide stroke of 40 curves (the fine cell was
                 rendered for its average again at every fill, in a
                 rasterizer of its own)
  labimages      a 256 x 256 Lab image drawn 20 points square 100,000 times
                 (each pixel converted from Lab at every draw)
  inlinespecks   a 61 x 9 RGB inline image in ASCIIHexDecode drawn one
                 point square 20 million times (every tool reads its data,
                 text too, through the content stream byte by byte)
  groupstrokes   an isolated transparency group the size of a page of
                 2,000 points, of 1,169 thin strokes of six curves each
                 scattered over it, drawn 574 times in a Screen blend under
                 a transform that magnifies it 300 times (most strokes far
                 off the page), drawn at 150 dpi: each draw took a bitmap
                 of the page's size anew from the system, and each stroke
                 cut its curves into up to a thousand lines each, off the
                 page as on it
  groupstrokesflat  the same strokes drawn in the same transform without
                 the group

  strokedglyphs  a CFF glyph of 2,642 pieces shown 400,000 times, filled
                 and stroked (render mode 2) with a line of 0.187 pt, each
                 glyph 0.18 by 52 points scaled down 150 times, around a
                 clip of two points square (as a Type 3 glyph's text lies
                 around its cell): its outline loaded from its program and
                 stroked at every show, most of them beyond the clip
  clippedglyphdash
                 a TrueType glyph of 12,652 pieces shown 82,950 times at
                 4.26 pt, squeezed to 2.89 percent, stroked with a line of
                 0.0115 pt under a dash of 776 entries of hundredths of a
                 point and added to the clip (render mode 5), on a page of
                 216 by 323 points: every show's outline is a few hundred
                 thousand dash pieces

  bench/costlyfound.py OUTDIR NAME...
      writes OUTDIR/NAME.pdf and prints "NAME DPI W H" for each (the
      resolution the page is drawn at, as bench/costlypages.py prints it)
"""
import base64
import math
import io
import math
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from costlypages import curvy_glyph  # noqa: E402
from fontprograms import cff_program, truetype_program, type1_program  # noqa: E402
from hostilepages import HELVETICA, flate, page_pdf, repeated_deflated, stream  # noqa: E402

LETTER = (612, 792)


def _tint_space(size=1000000):
    """Object 5: a sampled function of `size` RGB samples, the tint
    transform of the Separation colour space /CS0 of the resources."""
    data = bytes(range(256)) * (size * 3 // 256 + 1)
    function = flate(b"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [%d] "
                     b"/BitsPerSample 8" % size, data[:size * 3])
    return function, b"<< /ColorSpace << /CS0 [/Separation /Spot /DeviceRGB 5 0 R] >> >>"


def tintfunction(uses=1000):
    function, resources = _tint_space()
    content = b"".join(b"/CS0 cs %.2f sc %d %d 5 5 re f\n" % (i % 100 / 100, i % 100 * 6,
                                                             i // 100 % 130 * 6)
                       for i in range(uses))
    return page_pdf(LETTER, flate(b"", content), resources, [function])


def tintimages(uses=1000):
    function, resources = _tint_space()
    image = b"BI /W 1 /H 1 /CS /CS0 /BPC 8 ID \x80 EI"
    content = b"".join(b"q 5 0 0 5 %d %d cm %s Q\n" % (i % 100 * 6, i // 100 % 130 * 6, image)
                       for i in range(uses))
    return page_pdf(LETTER, flate(b"", content), resources, [function])


def _wild_paths(count, curves=57, seed=2):
    """count paths of `curves` curves each, from a point on the page, their
    control and end points anywhere from 800 points before the page to 800
    past it."""
    r = random.Random(seed)
    paths = []
    for _ in range(count):
        out = [b"%.1f %.1f m" % (r.uniform(0, 612), r.uniform(0, 792))]
        for _ in range(curves):
            out.append(b"%.1f %.1f %.1f %.1f %.1f %.1f c" % tuple(r.uniform(-800, 1400)
                                                                for _ in range(6)))
        paths.append(b" ".join(out) + b" h ")
    return paths


def wildstrokes(count=200):
    return page_pdf(LETTER, flate(b"", b"1 w\n" + b"".join(p + b"S\n" for p in _wild_paths(count))))


def wildclips(count=3000):
    return page_pdf(LETTER, flate(b"", b"".join(b"q " + p + b"W n 0 0 1 rg 300 390 10 10 re f Q\n"
                                                for p in _wild_paths(count))))


def wildfills(count=3000):
    return page_pdf(LETTER, flate(b"", b"".join(p + b"f\n" for p in _wild_paths(count))))


def maskrects(draws=100, width=1896, height=874):
    r = random.Random(1)
    mask = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true"
                 % (width, height), r.randbytes((width + 7) // 8 * height))
    image = flate(b"/Type /XObject /Subtype /Image /Width 5 /Height 3 /ColorSpace /DeviceRGB "
                  b"/BitsPerComponent 8 /Mask 5 0 R", r.randbytes(45))
    content = b"".join(b"q 100 0 0 100 %d %d cm /I Do Q\n" % (i % 5 * 100, i // 5 % 7 * 100)
                       for i in range(draws))
    return page_pdf(LETTER, flate(b"", content), b"<< /XObject << /I 6 0 R >> >>", [mask, image])


def maskrectsmany(images=40, width=1896, height=874):
    r = random.Random(1)
    row = b"\xaa" * ((width + 7) // 8) + b"\x55" * ((width + 7) // 8)
    mask = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true"
                 % (width, height), (row * height)[:(width + 7) // 8 * height])
    extra = []
    for i in range(images):
        extra.append(mask)
        extra.append(flate(b"/Type /XObject /Subtype /Image /Width 5 /Height 3 /ColorSpace "
                           b"/DeviceRGB /BitsPerComponent 8 /Mask %d 0 R" % (5 + 2 * i),
                           r.randbytes(45)))
    names = b" ".join(b"/I%d %d 0 R" % (i, 6 + 2 * i) for i in range(images))
    content = b"".join(b"q 100 0 0 100 %d %d cm /I%d Do Q\n" % (i % 5 * 100, i // 5 % 7 * 100, i)
                       for i in range(images))
    return page_pdf(LETTER, flate(b"", content), b"<< /XObject << " + names + b" >> >>", extra)


def pspaths(curves=2000, draws=10000):
    r = random.Random(3)
    path = (b"%.2f %.2f m " % (r.uniform(0, 612), r.uniform(0, 792)) +
            b" ".join(b"%.2f %.2f %.2f %.2f %.2f %.2f c" % tuple(r.uniform(0, 600) for _ in range(6))
                      for _ in range(curves)) + b" S")
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", path)
    return page_pdf(LETTER, flate(b"", b"/X Do\n" * draws), b"<< /XObject << /X 5 0 R >> >>",
                    [form])


def psforms(strokes=231, curves=542, draws=542):
    r = random.Random(400)
    paths = []
    for _ in range(strokes):
        x, y = r.uniform(0, 612), r.uniform(0, 792)
        path = [b"%.1f %.1f m" % (x, y)]
        for _ in range(curves):
            points = []
            for _ in range(3):
                x = min(max(x + r.uniform(-150, 150), -100), 712)
                y = min(max(y + r.uniform(-150, 150), -100), 892)
                points += [x, y]
            path.append(b"%.1f %.1f %.1f %.1f %.1f %.1f c" % tuple(points))
        paths.append(b"\n".join(path) + b" S")
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 7 0 R",
                 b"296 w 0 J 1 j 450 M\n" + b"\n".join(paths))
    mask = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                 b"/Group << /S /Transparency /CS /DeviceRGB >>",
                 b"0.9 g 100 100 400 500 re f 0.3 g 0 0 200 200 re f")
    resources = (b"<< /XObject << /X1 5 0 R >> /ExtGState << /G2 << /ca 0.42 /CA 0.55 "
                 b"/SMask << /Type /Mask /S /Alpha /G 6 0 R >> >> >> >>")
    content = b"q /G2 gs\n" + b"q /X1 Do Q\n" * draws + b"Q\n"
    return page_pdf(LETTER, flate(b"", content), b"7 0 R", [form, mask, resources])


def fontnames(names=10000, selections=600000):
    r = random.Random(4)
    refs = b" ".join(b"/F%d 5 0 R" % i for i in range(names))
    content = b"BT\n" + b"".join(b"/F%d 12 Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (
        r.randrange(names), i % 600, i // 600 % 780) for i in range(selections)) + b"ET"
    return page_pdf(LETTER, flate(b"", content), b"<< /Font << " + refs + b" >> >>",
                    [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])


def textglyphs(count=10 ** 7, per=1, chars=8):
    letters = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    # Each string two points below the one before, a line of its own.
    block = b"".join(b"1 0 0 1 %d %d Tm (%s) Tj\n" % (i // 395 % 600, 2 * (i % 395),
                                                      letters[i % 20:][:per])
                     for i in range(20000))
    # Each letter reads as `chars` ideographs (ToUnicode), three bytes each
    # in UTF-8: the more text each glyph keeps, the more the page holds.
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n26 beginbfchar\n" +
            b"".join(b"<%02X> <%s>\n" % (c, b"".join(b"%04X" % (0x4E00 + 8 * k + j)
                                                    for j in range(chars)))
                     for k, c in enumerate(letters)) +
            b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    font = b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >> >>"
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + font + b" >>",
                 b"BT /F1 3 Tf\n" + block + b"ET")
    return page_pdf(LETTER, flate(b"", b"/X Do\n" * (count // per // 20000)),
                    b"<< " + font + b" /XObject << /X 6 0 R >> >>", [flate(b"", cmap), form])


def clipspecks(corners=100, fills=100000):
    r = random.Random(5)
    corner = [(r.uniform(0, 612), r.uniform(0, 792)) for _ in range(corners)]
    clip = b"q %.1f %.1f m " % corner[0] + b" ".join(b"%.1f %.1f l" % c for c in corner[1:])
    specks = b"".join(b"%.1f %.1f 1 1 re f\n" % (r.uniform(0, 610), r.uniform(0, 790))
                      for _ in range(fills))
    return page_pdf(LETTER, flate(b"", clip + b" h W* n\n" + specks + b"Q"))


def fontwalk(fonts=250, annotations=4000):
    program, l1, l2, l3 = type1_program("QvxWalk", {"A": [0, 1000, "hsbw", 100, 100, "rmoveto",
                                                          500, 0, "rlineto", 0, 500, "rlineto",
                                                          "closepath", "endchar"]})
    # 5 the resources, 6 the program, 7 its descriptor, 8 the appearance,
    # 9... the annotations.
    resources = b"<< /Font << " + b" ".join(
        b"/E%d << /Type /Font /Subtype /Type1 /BaseFont /QvxWalk /FirstChar 65 /LastChar 65 "
        b"/Widths [1000] /FontDescriptor 7 0 R >>" % i for i in range(fonts)) + b" >> >>"
    font_file = flate(b"/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program)
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxWalk /Flags 32 /FontBBox [0 0 1000 1000] "
                  b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 "
                  b"/FontFile 6 0 R >>")
    appearance = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 5 0 R",
                       b"0 0 m 10 10 l S")
    annotation = (b"<< /Type /Annot /Subtype /Square /F 4 /Rect [100 100 110 110] "
                  b"/AP << /N 8 0 R >> >>")
    return page_pdf(LETTER, flate(b"", b"0 0 1 rg 0 0 10 10 re f"), b"5 0 R",
                    [resources, font_file, descriptor, appearance] + [annotation] * annotations,
                    page_extra=b"/Annots [" + b" ".join(b"%d 0 R" % (9 + i)
                                                        for i in range(annotations)) + b"]")


def fontwalkown(fonts=250, annotations=4000):
    program, l1, l2, l3 = type1_program("QvxWalk", {"A": [0, 1000, "hsbw", 100, 100, "rmoveto",
                                                          500, 0, "rlineto", 0, 500, "rlineto",
                                                          "closepath", "endchar"]})
    # 5 the program, 6 its descriptor, 7 the font, 8... the appearances,
    # then the annotations.
    resources = b"<< /Font << " + b" ".join(b"/E%d 7 0 R" % i for i in range(fonts)) + b" >> >>"
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /QvxWalk /FirstChar 65 /LastChar 65 "
            b"/Widths [1000] /FontDescriptor 6 0 R >>")
    font_file = flate(b"/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program)
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxWalk /Flags 32 /FontBBox [0 0 1000 1000] "
                  b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 "
                  b"/FontFile 5 0 R >>")
    appearance = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources,
                       b"0 0 m 10 10 l S")
    first = 8 + annotations
    annots = [b"<< /Type /Annot /Subtype /Square /F 4 /Rect [100 100 110 110] "
              b"/AP << /N %d 0 R >> >>" % (8 + i) for i in range(annotations)]
    return page_pdf(LETTER, flate(b"", b"0 0 1 rg 0 0 10 10 re f"), b"<< >>",
                    [font_file, descriptor, font] + [appearance] * annotations + annots,
                    page_extra=b"/Annots [" + b" ".join(b"%d 0 R" % (first + i)
                                                        for i in range(annotations)) + b"]")


def _image_draws(draws, operator):
    """`operator` (an image's "Do" or an inline image) drawn one point square
    in a form of 200 draws all over the page, the form drawn draws / 200
    times: object 5 the form."""
    block = b"".join(b"q 1 0 0 1 %d %d cm %s Q\n" % (i % 600, i // 600 % 790, operator)
                     for i in range(200))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 6 0 R", block)
    return flate(b"", b"/X Do\n" * (draws // 200)), form


def _photo_samples(width, height, seed=7):
    """RGB samples of a smooth ramp with noise, as a photograph compresses
    (mostly literals in Flate, not long repeats)."""
    r = random.Random(seed)
    return bytes((x * 3 + y * 5 + r.randrange(16)) & 255 for y in range(height) for x in range(width * 3))


def imagespecks(draws=20000000):
    image = stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8", b"\x80\x40\x20")
    content, form = _image_draws(draws, b"/I Do")
    return page_pdf(LETTER, content, b"<< /XObject << /X 5 0 R >> >>",
                    [form, b"<< /XObject << /I 7 0 R >> >>", image])


def _lzw(data):
    """data in LZW, as PDF's LZWDecode reads it with EarlyChange 1: codes of
    9 to 12 bits, most significant bit first, 256 clearing the table, 257
    the end, the code width grown one code before the table needs it."""
    out, bits, nbits = bytearray(), 0, 0
    table, next_code, width = {}, 258, 9

    def put(code):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 255)
        bits &= (1 << nbits) - 1

    def added():
        # The reader adds an entry for each code after the first; it
        # widens its codes when its next entry reaches the width.
        nonlocal next_code, width
        next_code += 1
        if next_code >= (1 << width) and width < 12:
            width += 1

    put(256)
    word = b""
    for c in data:
        grown = word + bytes([c])
        if len(grown) == 1 or grown in table:
            word = grown
            continue
        put(word[0] if len(word) == 1 else table[word])
        table[grown] = next_code
        added()
        word = bytes([c])
        if next_code >= 4093:
            put(256)
            table, next_code, width = {}, 258, 9
    if word:
        put(word[0] if len(word) == 1 else table[word])
        added()
    put(257)
    if nbits:
        out.append((bits << (8 - nbits)) & 255)
    return bytes(out)


def _bilevel_samples(width, height, seed=7):
    """A one-bit image of noise in runs of one to four pixels, one row
    after another (bits packed most significant first, rows whole bytes):
    as dense in changes as a scanned halftone, which is what makes the
    fax and JBIG2 codings dear per decoded byte."""
    r = random.Random(seed)
    stride = (width + 7) // 8
    rows = []
    for _ in range(height):
        bits, colour, x = [], r.randrange(2), 0
        while x < width:
            run = r.randrange(1, 5)
            bits += [colour] * min(run, width - x)
            x += run
            colour ^= 1
        row = bytearray(stride)
        for i, b in enumerate(bits):
            if b:
                row[i >> 3] |= 0x80 >> (i & 7)
        rows.append(bytes(row))
    return b"".join(rows)


def _g4(data, width, height):
    """data (one bit a pixel, 1 black) in CCITT Group 4, taken from the one
    strip of a TIFF that libtiff writes (tiffcp -c g4)."""
    import subprocess
    import tempfile
    from PIL import Image
    # PIL's mode "1" takes 1 as white; the fax coding's 0 is white.
    image = Image.frombytes("1", (width, height), bytes(b ^ 255 for b in data))
    with tempfile.TemporaryDirectory() as folder:
        plain, coded = os.path.join(folder, "plain.tif"), os.path.join(folder, "g4.tif")
        image.save(plain)
        subprocess.run(["tiffcp", "-c", "g4", "-r", str(height), plain, coded], check=True)
        with Image.open(coded) as tiff:
            offset, length = tiff.tag_v2[273][0], tiff.tag_v2[279][0]
        with open(coded, "rb") as f:
            f.seek(offset)
            return f.read(length)


def _jbig2(data, width, height, mmr):
    """An embedded JBIG2 stream (no file header, no end of page) of the
    page's information and one immediate generic region, as ITU-T T.88
    lays the segments out: coded as MMR (its data Group 4), or
    arithmetically with template 0 and its usual adaptive pixels. Any bytes
    are arithmetic data (the decoder makes a pixel of each decision,
    whatever it reads): noise, as many bytes as the MMR data, decoded to
    noise of about as many changes."""
    import struct

    def segment(number, kind, body):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(body)) + body

    page = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    info = struct.pack(">IIIIB", width, height, 0, 0, 0)
    coded = _g4(data, width, height)
    if mmr:
        region = info + b"\x01" + coded
    else:
        adaptive = struct.pack(">8b", 3, -1, -3, -1, 2, -2, -2, -2)
        region = info + b"\x00" + adaptive + random.Random(7).randbytes(len(coded))
    return segment(0, 48, page) + segment(1, 38, region)


def _jpx(data, width, height):
    """data (RGB) in JPEG 2000 (a JP2 file, reversible wavelet), written by
    PIL through OpenJPEG."""
    from PIL import Image
    out = io.BytesIO()
    Image.frombytes("RGB", (width, height), data).save(out, "JPEG2000")
    return out.getvalue()


def encoded(codec, data, width, height):
    """data in the coding codec, and its /Filter entry (with its
    parameters)."""
    if codec == "ahx":
        return data.hex().encode() + b">", b" /Filter /ASCIIHexDecode"
    if codec == "a85":
        return base64.a85encode(data) + b"~>", b" /Filter /ASCII85Decode"
    if codec == "flate":
        return zlib.compress(data, 6), b" /Filter /FlateDecode"
    if codec == "lzw":
        return _lzw(data), b" /Filter /LZWDecode"
    if codec == "rl":
        runs = b"".join(bytes([len(data[i:i + 128]) - 1]) + data[i:i + 128]
                        for i in range(0, len(data), 128))
        return runs + b"\x80", b" /Filter /RunLengthDecode"
    if codec == "dct":
        from PIL import Image
        out = io.BytesIO()
        Image.frombytes("RGB", (width, height), data).save(out, "JPEG", quality=90)
        return out.getvalue(), b" /Filter /DCTDecode"
    if codec == "jpx":
        return _jpx(data, width, height), b" /Filter /JPXDecode"
    if codec == "g4":
        return _g4(data, width, height), (b" /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                                          b"/Columns %d /Rows %d /BlackIs1 true >>" % (width, height))
    if codec in ("jbig2", "jbig2mmr"):
        return _jbig2(data, width, height, codec == "jbig2mmr"), b" /Filter /JBIG2Decode"
    return data, b""


# The one-bit codings, drawn on a one-bit grey image of 512 x 512 (as many
# decoded bytes as a 128 x 128 RGB image, within a third); the ciphers,
# drawn on the stored RGB image of a file encrypted by qpdf.
BILEVEL = ("g4", "jbig2", "jbig2mmr")
CIPHERS = {"rc4": ["128", "--use-aes=n"], "aes128": ["128", "--use-aes=y"],
           "aes256": ["256", "--force-R5"]}


def _encrypted(pdf, cipher):
    """pdf encrypted by qpdf (no user password), its streams left as they
    are."""
    import subprocess
    import tempfile
    bits, *options = CIPHERS[cipher]
    with tempfile.TemporaryDirectory() as folder:
        plain, locked = os.path.join(folder, "plain.pdf"), os.path.join(folder, "locked.pdf")
        with open(plain, "wb") as f:
            f.write(pdf)
        subprocess.run(["qpdf", "--allow-weak-crypto", "--compress-streams=n", "--decode-level=none",
                        "--encrypt", "", "owner", bits] + options + ["--", plain, locked],
                       check=True)
        with open(locked, "rb") as f:
            return f.read()


def imagecodecs(codec="ahx", size=128, draws=2000000):
    if codec in BILEVEL:
        side = size * 4
        data, filter_entry = encoded(codec, _bilevel_samples(side, side), side, side)
        entries = b"/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1" % (side, side)
    else:
        coding = "raw" if codec in CIPHERS else codec
        data, filter_entry = encoded(coding, _photo_samples(size, size), size, size)
        entries = b"/Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8" % (size, size)
    image = stream(b"/Type /XObject /Subtype /Image " + entries + filter_entry, data)
    content, form = _image_draws(draws, b"/I Do")
    pdf = page_pdf(LETTER, content, b"<< /XObject << /X 5 0 R >> >>",
                   [form, b"<< /XObject << /I 7 0 R >> >>", image])
    return _encrypted(pdf, codec) if codec in CIPHERS else pdf


def dctspecks(size=8, draws=20000000):
    data, filter_entry = _encoded("dct", _photo_samples(size, size), size, size)
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8%s" % (size, size, filter_entry), data)
    content, form = _image_draws(draws, b"/I Do")
    return page_pdf(LETTER, content, b"<< /XObject << /X 5 0 R >> >>",
                    [form, b"<< /XObject << /I 7 0 R >> >>", image])


def glyphsizes(points=26598, shows=20000):
    """One TrueType glyph of `points` points on a star-shaped contour, shown
    once at each of `shows` sizes (each a font size of its own)."""
    r = random.Random(5)
    contour = []
    for i in range(points):
        a = 2 * math.pi * i / points
        rad = 450 * (1 if i % 2 else r.uniform(.2, 1))
        contour.append((int(500 + rad * math.cos(a)), int(500 + rad * math.sin(a))))
    program = truetype_program("QvxSizes", {"A": [contour]})
    font_file = flate(b"/Length1 %d" % len(program), program)
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxSizes /Flags 32 /FontBBox [0 0 1000 1000] "
                  b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 /FontFile2 5 0 R >>")
    font = (b"<< /Type /Font /Subtype /TrueType /BaseFont /QvxSizes /FirstChar 65 /LastChar 65 "
            b"/Widths [1000] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>")
    content = b"BT\n" + b"".join(b"/F %.2f Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (
        1 + i % 2000 / 10, i * 37 % 500, i * 53 % 700) for i in range(shows)) + b"ET\n"
    return page_pdf(LETTER, flate(b"", content), b"<< /Font << /F 7 0 R >> >>",
                    [font_file, descriptor, font])


def faintlattice(fills=100000, painted=0.00001):
    """100,000 fills of the page with a tiling pattern of cells 0.001 pt
    apart whose paint covers `painted` of a cell's 0.001 pt height: far
    finer than a pixel, each fill is the page at the opacity of that
    share (here a hundredth)."""
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 .001 .001] "
                    b"/XStep .001 /YStep .001 /Resources << >>", b"0 0 1 rg 0 0 .001 %.6f re f" % painted)
    return page_pdf(LETTER, flate(b"", b"/Pattern cs /P scn\n" + b"0 0 612 792 re f\n" * fills),
                    b"<< /Pattern << /P 5 0 R >> >>", [pattern])


# The rectangles of seed 298's annotations.
_LATTICE_RECTS = (
    "420.9 -32.7 501.1 505.5 492.8 723.4 518.5 741.9 368.4 307.6 373 681.2 394.8 507.6 410.4 527.3 "
    "534.2 581.1 535.4 584.1 175.5 359.1 259.3 425.7 327.1 350.5 329.9 358.9 -77.6 177.5 80.8 202.2 "
    "556.3 167.4 614.5 192.2 315.1 156.1 316.1 157.4 129.3 186.3 137.8 258.4 26 82.1 33.6 88 "
    "218.4 758.8 219.5 765.9 53.8 191.5 206.2 297.1 268.4 -261.1 338.9 410.3 541.2 373.8 542.5 410.4 "
    "486.7 9.3 493.6 13.6 217.7 140.1 236.7 143.5 31.8 713.4 35.4 781.9 251.5 246 388.8 248 "
    "269.1 778 278.6 795.4 61.9 433.3 122.9 434.8 35.8 167.3 40.5 415.7 481 382.8 489.3 409.2 "
    "530 176 591.5 305.2 283.4 -6.5 499.1 25.1 250.3 464 252.8 506.7 160.5 377.9 402.6 379.9 "
    "498.1 557.3 506.1 657.7").split()


# The closed path of seed 298's fine cell (40 curves).
_LATTICE_PATH = (
    "298.79 463.33 m 522.7 740.7 699.7 1183.4 260.1 783.3 c -120.4 1019.5 12.5 1507.4 25.6 652.9 "
    "c 907 605.4 197 -408.2 44.5 115.1 c -265.3 -494.6 1176.1 -312.8 75.5 42.8 c 192 603.1 591.1 "
    "750.4 244.2 726.3 c 572.7 220.8 932.9 -160.8 375.6 158.6 c -683.4 1370.7 -214.7 1032.5 20.9 "
    "319.7 c 296.2 -526.2 -257.1 -541.8 372.2 273.4 c 989.3 1551.1 -101.1 775.7 421 215.1 c "
    "1269.2 941.9 -232.7 -123.1 518.5 408.1 c 280.6 -230.4 -430.4 1055.7 588.6 110.7 c -625.9 "
    "1253.3 824.4 248.1 422.2 767.7 c -143.2 -368.1 -763.4 -372.9 148.9 272.6 c -473 29.4 1072.6 "
    "565 14.1 162 c -474.1 432.3 934 -379.8 426.4 694.9 c 941.3 -104 1035.5 373.8 182.7 773 c "
    "-605.8 462.6 1391.7 282.8 557.4 726.5 c 134 6.2 969.9 634.7 320.1 225.3 c 1066.3 179.7 678.6 "
    "1345.2 231.2 686.9 c -683.5 1512.8 -390 -470.3 608.8 543.3 c 602.6 1077.7 -306.6 1329.6 "
    "473.3 174 c 420.2 -240.5 1186.6 289.3 476.2 676.1 c 677 95.1 750.5 243.9 548 153.5 c -249.7 "
    "1013.6 1397.9 634.7 453.5 35.3 c 1310.6 679.6 788.3 1344.1 431.8 653 c 195.6 -9.9 -192.4 "
    "1429.4 146.3 311.7 c 1041.2 945.9 -513.2 1376 421.1 712.9 c -397.8 1099.6 -220.9 205.1 390.5 "
    "476.1 c 1042.2 1114.6 1192.7 -262.9 453.6 168.8 c -33 213.1 978.9 61.2 366.1 176.7 c -637.2 "
    "943.7 -733.8 1156.2 74.8 453.2 c -314.7 1284.9 1323.7 -138.9 23.5 284.9 c 646.4 -346.5 "
    "-673.5 400.8 503.1 638.5 c 889.5 130.8 912.2 1391 41.8 315.2 c 1351.3 -175.4 1325.1 843.5 "
    "26.6 308.7 c 998.9 -544.4 -39.9 -542.9 183.5 134.1 c 951 269.9 1396.9 52.3 214.8 708.6 c "
    "461.3 741.3 1057.8 -165 431.8 23.7 c 744.9 -384.3 -752.9 1022.7 81.2 309.8 c 167.9 814.8 "
    "299.9 -458.1 491.9 41.4 c 277 667.6 950.7 107.4 48.7 183.1 c 187 1384.3 1349.3 338.1 286.6 "
    "477.7 c -294.4 109.2 37 -342 277 118 c 350.2 -150.4 -183.6 56.7 545 498.1 c 1105.4 1230.6 "
    "997.4 59.9 160.8 578.3 c 124.2 -140.2 762.4 310.2 11.8 307.5 c 856.4 428.7 602.3 615 420.8 "
    "647.5 c -338.8 -323.8 1332.1 956.2 12.7 678.1 c 339.8 599.9 639.4 952.5 320.7 377.8 c 840.1 "
    "-517.3 1166 321.8 273.1 38.7 c")


def latticecells(inner=1219, outer=160):
    """29 annotations sharing one appearance (seed 298's rectangles) that
    fills the page `outer` times with a pattern of cells of 8.89 pt
    (object 5), whose cell fills itself `inner` times with a lattice of
    cells 0.00055 pt apart (object 6, a wide stroke of a closed path of 40
    curves in a cell scaled down by its matrix): the fine lattice is painted as its
    average at every fill inside each rendering of the coarse cell."""
    resources = b"<< /Pattern << /P1 6 0 R /P2 5 0 R >> >>"
    coarse = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                   b"/BBox [0 0 94.559181 2.003527] /XStep 8.888024 /YStep 8.888024 /Resources " + resources,
                   b"q .154508 0 0 .00253 0 0 cm /Pattern cs /P1 scn\n" + b"0 0 612 792 re f\n" * inner + b"Q")
    fine = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 2 "
                 b"/BBox [0 0 0.174509 0.160745] /XStep 0.173603 /YStep 0.173603 "
                 b"/Matrix [.003166 0 0 .003166 73.285355 58.071265] /Resources " + resources,
                 b"q .000285 0 0 .000203 0 0 cm 26.71 w .679 .63 .338 RG "
                 + _LATTICE_PATH.encode() + b" h S Q")
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources,
                 b"/Pattern cs /P2 scn\n" + b"0 0 612 792 re f\n" * outer)
    rects = [_LATTICE_RECTS[k:k + 4] for k in range(0, len(_LATTICE_RECTS), 4)]
    annots = [b"<< /Type /Annot /Subtype /Square /F 4 /Rect [%s] /AP << /N 7 0 R >> >>"
              % " ".join(r).encode() for r in rects]
    refs = b" ".join(b"%d 0 R" % (8 + k) for k in range(len(annots)))
    return page_pdf(LETTER, flate(b"", b""), b"<< >>", [coarse, fine, form] + annots,
                    page_extra=b"/Annots [" + refs + b"] ")


def labimages(size=256, draws=100000):
    image = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 "
                  b"/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]"
                  % (size, size), _photo_samples(size, size))
    content = b"".join(b"q 20 0 0 20 %d %d cm /I Do Q\n" % (i % 30 * 20, i // 30 % 39 * 20)
                       for i in range(2000))
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", repeated_deflated(content, draws // 2000)),
                    b"<< /XObject << /I 5 0 R >> >>", [image])


def inlinespecks(width=61, height=9, draws=20000000):
    data = random.Random(7).randbytes(width * height * 3).hex().encode() + b">"
    image = b"BI /W %d /H %d /CS /RGB /BPC 8 /F /AHx ID\n%s\nEI" % (width, height, data)
    content, form = _image_draws(draws, image)
    return page_pdf(LETTER, content, b"<< /XObject << /X 5 0 R >> >>", [form, b"<< >>"])


def _glyph_text(program, file_key, subtype, head, size, matrix, strings, per, media=LETTER, seed=11):
    """A page of `strings` strings of `per` glyphs A of one font embedded
    (`program`, the stream object under `file_key`), each string anywhere
    on the page by its text matrix (`matrix`, without its position), after
    `head` (the graphics state and the render mode)."""
    r = random.Random(seed)
    w, h = media
    each = min(strings, 1000)
    unit = b"".join(b"%s %.1f %.1f Tm (%s) Tj\n" % (matrix, r.uniform(-w * .2, w), r.uniform(0, h * 1.1),
                                                    b"A" * per) for _ in range(each))
    content = stream(b"/Filter /FlateDecode", repeated_deflated(
        unit, max(1, strings // each), head + b" BT /F1 %g Tf " % size, b"ET Q\n"))
    font = (b"<< /Type /Font /Subtype %s /BaseFont /QvxCut /FirstChar 65 /LastChar 65 "
            b"/Widths [1000] %s/FontDescriptor 6 0 R >>"
            % (subtype, b"/Encoding /WinAnsiEncoding " if subtype == b"/TrueType" else b""))
    desc = (b"<< /Type /FontDescriptor /FontName /QvxCut /Flags 32 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 %s 7 0 R >>" % file_key)
    return page_pdf(media, content, b"<< /Font << /F1 5 0 R >> >>", [font, desc, program])


def strokedglyphs(shows=400000, pieces=2642, mode=2):
    # The glyphs lie around a clip of two points square, as those of a
    # Type 3 glyph around its cell: most are outside it.
    glyph = curvy_glyph(random.Random(199), pieces)
    program = stream(b"/Subtype /Type1C", cff_program("QvxCut", {"A": glyph}))
    return _glyph_text(program, b"/FontFile3", b"/Type1",
                       b"q 300 300 2 2 re W n 0.0067 0 0 0.0067 300 300 cm 0.187 w %d Tr" % mode,
                       0.178, b"1 0 0 292", shows // 4, 4)


def clippedglyphdash(shows=83000, pieces=12652):
    data = truetype_program("QvxCut", {"A": curvy_glyph(random.Random(72), pieces)})
    program = stream(b"/Length1 %d" % len(data), data)
    # A dash of 776 entries, from three thousandths of a point to three
    # tenths.
    r = random.Random(72)
    dash = b" ".join(b"%.4f" % math.exp(r.uniform(math.log(.003), math.log(.3))) for _ in range(776))
    return _glyph_text(program, b"/FontFile2", b"/TrueType",
                       b"q 0.0115 w [%s] 94.91 d 5 Tr 2.89 Tz" % dash, 4.26, b"1 0 0 1",
                       shows // 158, 158, (216, 323))


def _group_strokes(strokes, seed=34):
    """strokes thin strokes of six curves each, about 12 points across,
    scattered over a page of 2,000 points."""
    r = random.Random(seed)
    out = [b"0.126 w 0 J 0 j 8.6 M 0.389 0.091 0.844 RG"]
    for _ in range(strokes):
        x, y = r.uniform(0, 2000), r.uniform(0, 2000)
        parts = [b"%.1f %.1f m" % (x, y)]
        for _ in range(6):
            parts.append(b"%.1f %.1f %.1f %.1f %.1f %.1f c" % tuple(
                v + r.uniform(-12, 12) for v in (x, y, x, y, x, y)))
        out.append(b" ".join(parts) + b" S")
    return b"\n".join(out)


# The transform of the seed's page: a form space 300 times magnified, most
# of it off the page.
_GROUP_CM = b"-15.232167 -275.04943 257.702471 -328.468715 -241470.303996 604518.144678 cm\n"


def groupstrokes(draws=574, strokes=1169, group=True):
    entries = b"/Type /XObject /Subtype /Form /BBox [0 0 2000 2000] /Resources 6 0 R"
    if group:
        entries += b" /Group << /S /Transparency /I true /K false >>"
    gs = b"/G2 gs " if group else b""
    content = _GROUP_CM + b"".join(b"q " + gs + b"/X1 Do Q\n" for _ in range(draws))
    resources = (b"<< /XObject << /X1 5 0 R >> /ExtGState << /G2 << /BM /Screen /CA 0.9 "
                 b"/ca 0.86 >> >> >>")
    return page_pdf((2000, 2000), flate(b"", content), b"6 0 R",
                    [flate(entries, _group_strokes(strokes)), resources])


PAGES = {
    "tintfunction": tintfunction, "tintimages": tintimages, "wildstrokes": wildstrokes,
    "wildclips": wildclips, "wildfills": wildfills, "maskrects": maskrects,
    "pspaths": pspaths, "psforms": psforms, "fontnames": fontnames, "textglyphs": textglyphs,
    "clipspecks": clipspecks, "fontwalk": fontwalk, "fontwalkown": fontwalkown,
    "maskrectsmany": maskrectsmany, "imagespecks": imagespecks,
    "imagecodecs": imagecodecs, "dctspecks": dctspecks, "glyphsizes": glyphsizes,
    "faintlattice": faintlattice, "latticecells": latticecells,
    "inlinespecks": inlinespecks, "labimages": labimages,
    "strokedglyphs": strokedglyphs, "clippedglyphdash": clippedglyphdash,
    "groupstrokes": groupstrokes, "groupstrokesflat": lambda: groupstrokes(group=False),
}
# The resolution each is drawn at in images.
DPI = {"wildstrokes": 100, "wildclips": 100, "wildfills": 100, "clipspecks": 150,
       "faintlattice": 150, "latticecells": 150, "clippedglyphdash": 100, "groupstrokes": 150,
       "groupstrokesflat": 150}
# The size of each page not a letter page.
MEDIA = {"clippedglyphdash": (216, 323), "groupstrokes": (2000, 2000),
         "groupstrokesflat": (2000, 2000)}


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    for name in args[1:]:
        kind, _, codec = name.partition("-")
        with open(os.path.join(out, name + ".pdf"), "wb") as f:
            f.write(PAGES[kind](codec) if codec else PAGES[kind]())
        print("%s %d %d %d" % ((name, DPI.get(name, 72)) + MEDIA.get(name, LETTER)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
