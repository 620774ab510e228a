#!/usr/bin/python3
"""Writes the crafted pages of bench/hostilepages.sh, each a small PDF that
asks for far more work or memory than it is large, and the heavy real-like
pages (--real) that must draw in full, with no stop:

crafted (each one page unless said otherwise):
  forms          60 form XObjects, each painting the next twice: 2^60 paints
  groups         300 transparency groups, each inside the last, 2000 pt page
  bombimage      a 406-byte stream behind four FlateDecode filters that
                 expands to 10^10 zero bytes, drawn as a 100000 x 100000 image
  bombinline     the same data as an inline image
  bombcontent    the same data as the page's content stream
  fills          a million fills of the whole page
  softmasks      100,000 sibling soft masks over the whole page
  siblinggroups  100,000 sibling transparency groups over the whole page
  imageredraw    100,000 redraws of one small image over the whole page
  shadings       100,000 axial shadings of the whole page
  maskdag        soft masks whose groups use the next soft mask twice, 30
                 deep: 2^30 paints of the whole page
  annotgroups    100,000 annotations whose appearances are full-page groups
  operators      6 x 10^7 cheap operators ("q 1 w Q")
  bigstring      one 100 MB string shown by one "Tj"
  bigname        one 100 MB name
  manycontents   a "Contents" array of a million Flate streams
  ccitt          a CCITT G4 image of 8 columns and 5 x 10^8 rows
  calcfunction   a function shading through a PostScript calculator
                 function of 100,000 operators
  roundcaps      one stroke of a million round-capped segments
  deepclip       a 200,000-segment clip under 100 nested "q"
  fieldswidget   a million "Fields" entries sharing one widget
                 (NeedAppearances)
  bigfieldvalue  a multiline text field whose value is 10 MB
  manywidgets    100,000 widgets walked field by field (NeedAppearances)
  widths         a font whose "Widths" has 10^7 entries
  outline        an outline of a million items
  ocgs           a million optional-content groups
  clipzigzag     a clip of a 20,000-piece zigzag across the page ("W n"),
                 then one fill of the page
  tenclips       ten such clips in force at once, then one fill
  nestedclips    100 nested "q", each intersecting a new 2,000-piece clip
                 and filling the page
  rectclip       a clip of 10,000 full-page rectangles, then 1,000 small
                 fills
  curves         one stroked path of 50,000 page-wide curves
  widestroke     one stroke of 100,000 points, 3,000 units wide, with round
                 joins
  eorects        one even-odd path of 100,000 full-page rectangles, each a
                 little narrower than the last (drawn whole, quickly)
  nestedsortclips  100 nested "q", each intersecting a new 2,000-piece
                 zigzag between random heights (rows of hundreds of
                 crossings in no order, sorted by comparison) and filling
                 the page, three times over
  imageredraws48 100,000 redraws of one 48 x 48 image over the whole page
                 (level 1 PostScript converts every pixel of each)
  imagesmall     one 600 x 600 image of noise drawn one point square
                 10,000 times
  bigfills       the million fills on a page of 2,000 x 2,000 points (the
                 content scaled to the page)
  bigsoftmasks   the 100,000 sibling soft masks on a 2,000-point page
  bigshadings    the 100,000 shadings on a 2,000-point page
  bigimageredraw the 100,000 image redraws on a 2,000-point page
  luminosity     100,000 full-page fills under the luminosity blend mode,
                 light and dark in turn over a saturated backdrop
  bigluminosity  the same on a 2,000-point page
  distinctfonts  one glyph in each of 10,000 distinct fonts that are not
                 embedded
  standardfonts  10,000 standard-font dictionaries, Helvetica and
                 Times-Roman in turn, in alternating object streams
  type3curves    a Type 3 glyph whose d0 procedure fills 2,000 curves, shown
                 200 times at 3,000 pt
  shearedglyphs  20,000 glyphs of 2,000 pt under a shear
  thinshear      60,000 glyphs of 2,000 pt squeezed to a few points and
                 sheared a thousandfold (each too wide for its cache slot)
  dashedglyphs   20,000 Helvetica glyphs of 2,500 pt stroked with a 0.1 pt
                 line under a [0.3 0.2] dash, in 200 saves each ending in a
                 fill of the page
  dashedclipglyphs
                 the same in render mode 5 (stroked and clipped to)
  bigdashedglyphs
                 the stroked glyphs on a 2,500-point page, each drawn whole
  thinloops      a form filling 1,000 thin rectangles in a small square,
                 drawn 10,000 times
  fontprogrambomb  a 65 KB file whose embedded Type 1 program inflates past
                 the 64 MiB a program may take, selected 40 times
  fontprogramfails a program under the cap that no reader can load (a
                 header and 48 MB of nothing), selected 40 times
  sharedfontprogram  20 font dictionaries sharing one embedded program
                 that inflates to 80 MB, one glyph in each
  glyphcurves    an embedded Type 1 glyph of 200,000 curves (more than the
                 glyph engine loads), shown 5,000 times at 100 pt
  failingprograms  30 distinct embedded Type 1 programs, each whose glyph
                 is the glyphcurves glyph (it fails to load), shown once each
  shortfailingprograms  60 such programs whose glyph of 11,000 curves
                 (33,001 points) is just past what the glyph engine loads
  bigglyphprograms  60 such programs whose glyph of 10,900 curves (32,701
                 points) loads, as large as the glyph engine allows
  failingglyphs  one embedded Type 1 program of 190 glyphs, each calling a
                 subroutine of 100 curves 110 times (more points than the
                 glyph engine loads), shown once each: each glyph's load
                 runs to the outline's limit and fails
  calcprogrambomb  one "sh" of an axial shading whose calculator function
                 inflates to 128 MiB of operators
  devicenimage   a 256 x 256 DeviceN image of eight colorants whose tint
                 transform is a sampled function of eight inputs, drawn
                 1,000 times
  tinycells      one fill of a page of 2,000 points square with a tiling
                 pattern whose cells are a thousandth of a point (a cell
                 of 1,000 units scaled by a millionth); tinystep: the same
                 made by a step of a thousandth of a unit; tinyturned: the
                 cells turned an eighth of a turn; tinycellsletter: the
                 first on the letter page
  type3masks     a Type 3 glyph whose procedure paints a 256 x 256 image
                 mask, shown 20,000 times at 3,000 pt; type3maskturned: the
                 same turned a little

real (each one page): the kinds of page the heaviest real files hold
  map            500,000 polylines of 8 points, thin strokes
  rects          2 million small filled rectangles in changing colours
  glyphs         200,000 glyphs of Helvetica at 2 pt
  images         5,000 distinct 16 x 16 images, each placed once
  scatter        200,000 markers, each drawn through one small form
  rings          an office suite's gradient: a knockout transparency group
                 of 76 nested even-odd rings at opacity 0.5
  tilecells      63 tiling patterns whose cells are the size of the page
                 (a translucent picture and shapes), each filling the page,
                 as a vector graphics library writes its surface patterns
  publishing     a desktop-publishing page: 400 clipped images, 3,000
                 short text runs in several fonts, 60 translucent groups,
                 40 hatch-pattern fills and a few shadings

objects (--objects, each one page): objects, generated appearances and
PostScript procedures that cost at every use
  gsdict         an ExtGState of 100,000 entries, held by reference, set
                 10,000 times
  formresources  a form whose resources (by reference) list 100,000
                 ExtGStates, drawn 10,000 times
  apstates       1,000 annotations whose normal appearance dictionary (one
                 object) has 100,000 states
  apshared       1,000 annotations sharing one appearance dictionary of
                 100,000 normal and 100,000 down states
  ocmd           an optional-content membership of 100,000 groups, met by
                 1,000 marked sections
  ocve           a visibility expression nested 100,000 deep, met by 1,000
                 marked sections
  inheritedvalue 30,000 widgets inheriting one 1 MiB value from their
                 parent field (NeedAppearances)
  textshading    10,000 glyphs of 500 pt filled with an axial shading
  type3procs     a Type 3 font of 256 glyph procedures of 3 x 10^6
                 operators, one glyph shown (the PostScript set-up writes
                 them all)
  formprocs      256 forms of 3 x 10^6 operators, each drawn once (written
                 as procedures with "-preload")
  textcalcshading
                 10,000 glyphs of 500 pt filled with an axial shading whose
                 function is a calculator program of 1,001 operators
  rectcalcshading
                 10,000 small rectangles filled with that shading pattern
  clipcalcshading
                 10,000 "sh" of that shading, each in a small clip
  longcalcshading
                 10,000 "sh" in small clips of an axial shading whose
                 function is a calculator program of 100,001 operators
                 (parsed again at each use)

  bench/hostilepages.py OUTDIR [--real | --objects] [NAME...]
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfobjects import pdf_bytes, pdf_bytes_object_streams  # noqa: E402

BOMB_BYTES = 10 ** 10
CHUNK = 16000000  # divides BOMB_BYTES
LETTER = (612, 792)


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


def repeated_deflated(unit, count, prefix=b"", suffix=b""):
    """A zlib stream of `prefix`, `unit` repeated `count` times and
    `suffix`, compressed piece by piece so that no copy of the whole text
    is made."""
    c = zlib.compressobj(6)
    out = [c.compress(prefix)]
    per = max(1, (1 << 22) // len(unit))
    piece = unit * per
    left = count
    while left > 0:
        n = min(per, left)
        out.append(c.compress(piece if n == per else unit * n))
        left -= n
    out.append(c.compress(suffix))
    out.append(c.flush())
    return b"".join(out)


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def flate(entries, data):
    return stream(entries + b" /Filter /FlateDecode", zlib.compress(data, 6))


def page_pdf(media, contents, resources=b"<< >>", extra=(), page_extra=b"", catalog_extra=b""):
    """Object 1 the catalog, 2 the pages, 3 the page, 4 its contents, 5...
    the extra objects."""
    w, h = media if isinstance(media, tuple) else (media, media)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + b">>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources %s /Contents 4 0 R %s>>"
        % (w, h, resources, page_extra),
        contents,
    ] + list(extra)
    return pdf_bytes(objects)


HELVETICA = b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
FULL = b"0 0 612 792 re f"
GROUP = b"/Group << /S /Transparency /CS /DeviceRGB >>"


# ---- crafted ----

def forms(levels=60):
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


def groups(count=300, media=2000):
    # Object 5 + k is group k; group 0 fills the page half-transparent,
    # group k > 0 paints group k - 1.
    extra = []
    for k in range(count):
        common = (b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] "
                  b"/Group << /S /Transparency /I true >>" % (media, media))
        if k == 0:
            extra.append(stream(common + b" /Resources << /ExtGState << /A << /ca .5 >> >> >>",
                                b"/A gs 1 0 0 rg 100 100 %d %d re f" % (media - 200, media - 200)))
        else:
            extra.append(stream(common + b" /Resources << /XObject << /G %d 0 R >> >>"
                                % (5 + k - 1), b"/G Do"))
    contents = stream(b"", b"/G Do")
    return page_pdf(media, contents, b"<< /XObject << /G %d 0 R >> >>" % (5 + count - 1), extra)


BOMB_FILTERS = b"/Filter [/FlateDecode /FlateDecode /FlateDecode /FlateDecode]"


def bombimage():
    return page_pdf(
        612, stream(b"", b"q 500 0 0 500 50 50 cm /I Do Q"), b"<< /XObject << /I 5 0 R >> >>",
        [stream(b"/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                b"/ColorSpace /DeviceGray /BitsPerComponent 8 " + BOMB_FILTERS, bomb())])


def bombinline():
    inline = (b"q 500 0 0 500 50 50 cm BI /W 100000 /H 100000 /CS /G /BPC 8 "
              b"/F [/Fl /Fl /Fl /Fl] ID\n" + bomb() + b"\nEI Q BT /F1 12 Tf 50 20 Td (after) Tj ET")
    return page_pdf(612, stream(b"", inline), HELVETICA)


def bombcontent():
    return page_pdf(612, stream(BOMB_FILTERS, bomb()))


def scaled_to(media):
    """The content that scales the letter page's to a page of media points."""
    if media == LETTER:
        return b""
    return b"%.6f 0 0 %.6f 0 0 cm\n" % (media[0] / 612, media[1] / 792)


def fills(media=LETTER):
    return page_pdf(media, stream(b"/Filter /FlateDecode", repeated_deflated(
        b"1 0 0 rg " + FULL + b" 0 0 1 rg " + FULL + b"\n", 500000, scaled_to(media))))


def softmasks(media=LETTER):
    mask = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + GROUP, b".5 g " + FULL)
    return page_pdf(media, stream(b"/Filter /FlateDecode", repeated_deflated(
        b"q /M gs 1 0 0 rg " + FULL + b" Q\n", 100000, scaled_to(media))),
        b"<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", [mask])


def siblinggroups():
    group = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + GROUP +
                  b" /Resources << /ExtGState << /A << /ca .5 >> >> >>", b"/A gs 1 0 0 rg " + FULL)
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", repeated_deflated(b"/G Do\n", 100000)),
                    b"<< /XObject << /G 5 0 R >> >>", [group])


def imageredraw(media=LETTER):
    pixels = bytes((x * 16) & 255 for x in range(16 * 16 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    return page_pdf(media, stream(b"/Filter /FlateDecode", repeated_deflated(
        b"q 612 0 0 792 0 0 cm /I Do Q\n", 100000, scaled_to(media))),
        b"<< /XObject << /I 5 0 R >> >>", [image])


AXIAL = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] "
         b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
         b"/Extend [true true] >>")


def shadings(media=LETTER):
    return page_pdf(media, stream(b"/Filter /FlateDecode",
                                  repeated_deflated(b"/S sh\n", 100000, scaled_to(media))),
                    b"<< /Shading << /S " + AXIAL + b" >> >>")


BIG = (2000, 2000)


def luminosity(media=LETTER):
    # Light and dark in turn over a saturated backdrop: every pixel's colour
    # is brought back into range.
    return page_pdf(media, stream(b"/Filter /FlateDecode", repeated_deflated(
        b"1 1 0 rg " + FULL + b" 0 0 .5 rg " + FULL + b"\n", 50000,
        scaled_to(media) + b"0 1 0 rg " + FULL + b"\n/B gs\n")),
        b"<< /ExtGState << /B << /BM /Luminosity >> >> >>")


def maskdag(depth=30):
    # Object 5 + k is mask group k: group 0 fills grey, group k > 0 paints
    # the page twice through the soft mask of group k - 1.
    extra = []
    for k in range(depth):
        common = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + GROUP
        if k == 0:
            extra.append(flate(common, b".6 g " + FULL))
        else:
            extra.append(flate(
                common + b" /Resources << /ExtGState << /M << /SMask << /S /Luminosity "
                b"/G %d 0 R >> >> >> >>" % (5 + k - 1),
                b"q /M gs .5 g " + FULL + b" Q q /M gs .8 g " + FULL + b" Q"))
    return page_pdf(LETTER, stream(b"", b"/M gs 1 0 0 rg " + FULL),
                    b"<< /ExtGState << /M << /SMask << /S /Luminosity /G %d 0 R >> >> >> >>"
                    % (5 + depth - 1), extra)


def annotgroups(count=100000):
    appearance = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + GROUP +
                       b" /Resources << /ExtGState << /A << /ca .5 >> >> >>",
                       b"/A gs 0 0 1 rg " + FULL)
    annot = b"<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 612 792] /AP << /N 5 0 R >> >>"
    annots = b"[" + b" ".join([annot] * count) + b"]"
    return page_pdf(LETTER, stream(b"", b""), page_extra=b"/Annots 6 0 R ",
                    extra=[appearance, annots])


def operators(count=6 * 10 ** 7):
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode",
                                   repeated_deflated(b"q 1 w Q\n", count // 3)))


def bigstring(size=100 * 10 ** 6):
    data = zlib.compressobj(6)
    body = (data.compress(b"BT /F1 12 Tf 10 400 Td (") +
            b"".join(data.compress(b"A" * (1 << 22)) for _ in range(size >> 22)) +
            data.compress(b") Tj ET") + data.flush())
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", body), HELVETICA)


def bigname(size=100 * 10 ** 6):
    data = zlib.compressobj(6)
    body = (data.compress(b"/") +
            b"".join(data.compress(b"A" * (1 << 22)) for _ in range(size >> 22)) +
            data.compress(b" gs 0 0 9 9 re f") + data.flush())
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", body))


def manycontents(count=10 ** 6):
    piece = stream(b"/Filter /FlateDecode", zlib.compress(b"0 0 1 rg 10 10 5 5 re f"))
    refs = b"[" + b" ".join(b"%d 0 R" % (5 + i) for i in range(count)) + b"]"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        refs,
    ] + [piece] * count
    return pdf_bytes(objects)


def ccitt(rows=5 * 10 ** 8):
    # Every row white: in G4 each row is one vertical-mode V0 code ("1").
    data = repeated_deflated(b"\xff", rows // 8)
    image = stream(b"/Type /XObject /Subtype /Image /Width 8 /Height %d /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 1 /Filter [/FlateDecode /CCITTFaxDecode] "
                   b"/DecodeParms [null << /K -1 /Columns 8 /Rows %d >>]" % (rows, rows), data)
    return page_pdf(LETTER, stream(b"", b"q 500 0 0 700 50 50 cm /I Do Q"),
                    b"<< /XObject << /I 5 0 R >> >>", [image])


def calcfunction(count=100000):
    # Colours that vary over the page, so that the fill subdivides it.
    code = b"{ " + b"dup pop " * (count // 2) + b"792 div exch 612 div exch 0.5 }"
    function = stream(b"/FunctionType 4 /Domain [0 612 0 792] /Range [0 1 0 1 0 1]", code)
    shading = b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 612 0 792] /Function 5 0 R >>"
    return page_pdf(LETTER, stream(b"", b"/S sh"), b"<< /Shading << /S " + shading + b" >> >>",
                    [function])


def roundcaps(count=10 ** 6):
    path = b"".join(b"%d %d m %d %d l\n" % (i % 600, (i // 600) % 780, i % 600 + 3,
                                             (i // 600) % 780 + 3) for i in range(count))
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", zlib.compress(
        b"1 J 4 w " + path + b"S", 6)))


def deepclip(segments=200000, depth=100):
    clip = b"10 10 m " + b"".join(b"%d %d l " % (10 + i % 590, 10 + (i * 7) % 770)
                                  for i in range(segments)) + b"h W n\n"
    body = b"q " * depth + clip + b"0 0 1 rg " + FULL + b" Q" * depth
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", zlib.compress(body, 6)))


def _form_pdf(page_annots, fields, extra, need=True):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields %s %s/DR %s >> >>"
        % (fields, b"/NeedAppearances true " if need else b"", HELVETICA),
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots %s >>"
        % page_annots,
        stream(b"", b""),
    ] + extra
    return pdf_bytes(objects)


def fieldswidget(count=10 ** 6):
    widget = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (value) /Rect [50 50 300 80] "
              b"/DA (/F1 12 Tf 0 g) /P 3 0 R >>")
    return _form_pdf(b"[5 0 R]", b"6 0 R", [widget, b"[" + b"5 0 R " * count + b"]"])


def bigfieldvalue(size=10 * 10 ** 6):
    value = b"line of text\\r" * (size // 14)
    widget = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (a) /V (" + value +
              b") /Rect [50 50 550 750] /DA (/F1 12 Tf 0 g) /P 3 0 R >>")
    return _form_pdf(b"[5 0 R]", b"[5 0 R]", [widget])


def manywidgets(count=100000):
    extra = [b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (v%d) /Rect [%d %d %d %d] "
             b"/DA (/F1 6 Tf 0 g) /P 3 0 R >>" % (i, i, i % 600, (i // 600) % 780,
                                                   i % 600 + 10, (i // 600) % 780 + 8)
             for i in range(count)]
    refs = b"[" + b" ".join(b"%d 0 R" % (5 + i) for i in range(count)) + b"]"
    return _form_pdf(refs, refs, extra)


def widths(count=10 ** 7):
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar %d "
            b"/Widths 5 0 R >>" % (count - 1))
    return page_pdf(LETTER, stream(b"", b"BT /F1 12 Tf 50 400 Td (Widths) Tj ET"),
                    b"<< /Font << /F1 " + font + b" >> >>", [b"[" + b"500 " * count + b"]"])


def outline(count=10 ** 6):
    # Object 6 the outline root, 7 + i item i, a flat list.
    items = []
    for i in range(count):
        prev = b"/Prev %d 0 R " % (7 + i - 1) if i > 0 else b""
        nxt = b"/Next %d 0 R " % (7 + i + 1) if i + 1 < count else b""
        items.append(b"<< /Title (Item %d) /Parent 6 0 R %s%s/Dest [3 0 R /Fit] >>"
                     % (i, prev, nxt))
    root = b"<< /Type /Outlines /First 7 0 R /Last %d 0 R /Count %d >>" % (7 + count - 1, count)
    return page_pdf(LETTER, stream(b"", b"0 0 1 rg 10 10 50 50 re f"),
                    extra=[b"<< >>", root] + items, catalog_extra=b"/Outlines 6 0 R ")


def ocgs(count=10 ** 6):
    # Objects 6 .. 5 + count the groups, all in "OCGs" and "Order".
    refs = b" ".join(b"%d 0 R" % (6 + i) for i in range(count))
    groups = [b"<< /Type /OCG /Name (g%d) >>" % i for i in range(count)]
    properties = b"/OCProperties << /OCGs [%s] /D << /Order [%s] /ON [%s] >> >> " % (
        refs, refs, refs)
    return page_pdf(LETTER, stream(b"", b"/OC /G BDC 0 0 1 rg 10 10 50 50 re f EMC"),
                    b"<< /Properties << /G 6 0 R >> >>", extra=[b"<< >>"] + groups,
                    catalog_extra=properties)


def zigzag(pieces, x0, x1, phase=0):
    # Pieces from the foot of the page to its top and back, across it.
    pts = [b"%.2f 2 m" % x0]
    for i in range(1, pieces + 1):
        pts.append(b"%.3f %d l" % (x0 + (x1 - x0) * i / pieces, 790 if (i + phase) % 2 else 2))
    return b" ".join(pts) + b" h"


def clipzigzag(pieces=20000):
    body = zigzag(pieces, 2, 610) + b" W n\n0 0 1 rg " + FULL
    return page_pdf(LETTER, flate(b"", body))


def tenclips(pieces=20000):
    body = b"".join(zigzag(pieces, 2 + k, 610 - k, k) + b" W n\n" for k in range(10))
    return page_pdf(LETTER, flate(b"", body + b"0 0 1 rg " + FULL))


def nestedclips(levels=100, pieces=2000):
    parts = []
    for k in range(levels):
        parts.append(b"q " + zigzag(pieces, 2 + k * 0.5, 610 - k * 0.5, k) + b" W n\n")
        parts.append(b"%.2f 0 1 rg " % (k / levels) + FULL + b"\n")
    return page_pdf(LETTER, flate(b"", b"".join(parts) + b"Q" * levels))


def random_zigzag(pieces, x0, x1, seed):
    # Pieces between random heights, across the page: each row is crossed
    # by hundreds of them, in no order of their columns.
    r = lcg(seed)
    pts = [b"%.2f %d m" % (x0, 2 + (next(r) >> 8) % 789)]
    for i in range(1, pieces + 1):
        pts.append(b"%.3f %d l" % (x0 + (x1 - x0) * i / pieces, 2 + (next(r) >> 8) % 789))
    return b" ".join(pts) + b" h"


def nestedsortclips(levels=100, pieces=2000, rounds=3):
    parts = []
    for n in range(rounds):
        for k in range(levels):
            parts.append(b"q " + random_zigzag(pieces, 2 + k * 0.5, 610 - k * 0.5, 1 + n * levels + k) +
                         b" W n\n")
            parts.append(b"%.2f 0 1 rg " % (k / levels) + FULL + b"\n")
        parts.append(b"Q" * levels + b"\n")
    return page_pdf(LETTER, flate(b"", b"".join(parts)))


def rectclip(rects=10000, fills=1000):
    clip = b"0 0 612 792 re " * rects + b"W n\n"
    r = lcg(5)
    draws = b"".join(b"%.2f %.2f .5 rg %d %d 6 6 re f\n" % (
        next(r) % 100 / 100, next(r) % 100 / 100, next(r) % 600, next(r) % 780)
        for _ in range(fills))
    return page_pdf(LETTER, flate(b"", clip + draws))


def curves(count=50000):
    # Each curve reaches across the page and back, bulging up and down.
    parts = [b"0 0 1 RG 1 w 0 396 m"]
    for i in range(count):
        y = 396 + (i % 7) * 50 - 150
        parts.append(b"0 %d 612 %d 612 396 c 612 %d 0 %d 0 396 c" % (y + 300, 792 - y, y - 300, y))
    return page_pdf(LETTER, flate(b"", b"\n".join(parts) + b" S"))


def widestroke(points=100000):
    r = lcg(6)
    parts = [b"1 j 1 J 3000 w 0 0 1 RG 306 396 m"]
    for _ in range(points - 1):
        parts.append(b"%d %d l" % (next(r) % 612, next(r) % 792))
    return page_pdf(LETTER, flate(b"", b"\n".join(parts) + b" S"))


def eorects(count=100000):
    body = b"0 0 1 rg\n" + b"".join(b"%.4f 0 %.4f 792 re\n" % (i * 0.004, 612 - i * 0.004)
                                    for i in range(count)) + b"f*"
    return page_pdf(LETTER, flate(b"", body))


# ---- real-like ----

def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state


def real_map(count=500000):
    r = lcg(1)
    parts = [b"0.2 w 1 J 1 j\n"]
    for i in range(count):
        if i % 5000 == 0:
            parts.append(b"%.2f %.2f %.2f RG\n" % (next(r) % 100 / 100, next(r) % 100 / 100, .5))
        x, y = next(r) % 6000 / 10, next(r) % 7800 / 10
        pts = [b"%.1f %.1f m" % (x, y)]
        for _ in range(7):
            x += (next(r) % 60 - 30) / 10
            y += (next(r) % 60 - 30) / 10
            pts.append(b"%.1f %.1f l" % (x, y))
        parts.append(b" ".join(pts) + b" S\n")
    return page_pdf(LETTER, flate(b"", b"".join(parts)))


def real_rects(count=2 * 10 ** 6):
    r = lcg(2)
    parts = []
    for i in range(count):
        if i % 16 == 0:
            parts.append(b"%.2f %.2f %.2f rg\n" % (next(r) % 100 / 100, next(r) % 100 / 100,
                                                   next(r) % 100 / 100))
        parts.append(b"%.2f %.2f .4 .3 re f\n" % (next(r) % 61000 / 100, next(r) % 79000 / 100))
    return page_pdf(LETTER, flate(b"", b"".join(parts)))


def real_glyphs(count=200000):
    text = b"The quick brown fox jumps over the lazy dog 0123456789 " * 2
    line = b"(" + text + b") Tj T*\n"
    lines = count // len(text) + 1
    # Columns of 430 lines of 1.6 pt text, 95 pt apart.
    parts = [b"BT /F1 1.6 Tf 1.8 TL\n"]
    for i in range(lines):
        if i % 430 == 0:
            parts.append(b"1 0 0 1 %d 785 Tm\n" % (5 + (i // 430) * 95))
        parts.append(line)
    parts.append(b"ET")
    body = b"".join(parts)
    return page_pdf(LETTER, flate(b"", body), HELVETICA)


def real_images(count=5000):
    r = lcg(3)
    extra, names, draws = [], [], []
    for i in range(count):
        pixels = bytes(next(r) & 255 for _ in range(16 * 16 * 3))
        extra.append(flate(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels))
        names.append(b"/I%d %d 0 R" % (i, 5 + i))
        draws.append(b"q 8 0 0 8 %d %d cm /I%d Do Q\n" % (5 + (i % 75) * 8, 5 + (i // 75) * 11, i))
    return page_pdf(LETTER, flate(b"", b"".join(draws)),
                    b"<< /XObject << " + b" ".join(names) + b" >> >>", extra)


def real_scatter(count=200000):
    # A circle marker of radius 1.5 as a form, as plotting libraries write
    # their markers, drawn at each point.
    marker = flate(b"/Type /XObject /Subtype /Form /BBox [-2 -2 2 2]",
                   b"0 -1.5 m .83 -1.5 1.5 -.83 1.5 0 c 1.5 .83 .83 1.5 0 1.5 c "
                   b"-.83 1.5 -1.5 .83 -1.5 0 c -1.5 -.83 -.83 -1.5 0 -1.5 c h B")
    r = lcg(4)
    parts = [b"0 0 1 rg 0 0 .5 RG .3 w\n"]
    for _ in range(count):
        parts.append(b"q 1 0 0 1 %.2f %.2f cm /M Do Q\n" % (20 + next(r) % 57000 / 100,
                                                           20 + next(r) % 75000 / 100))
    return page_pdf(LETTER, flate(b"", b"".join(parts)), b"<< /XObject << /M 5 0 R >> >>",
                    [marker])


def ellipse(cx, cy, rx, ry):
    k = 0.5523
    return (b"%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
            b"%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h " % (
                cx + rx, cy, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry,
                cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy,
                cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry,
                cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy))


def real_rings(count=76):
    # An office suite's radial gradient: each step a ring between two
    # nested ellipses, filled even-odd, the outermost reaching past the
    # page; all in one knockout group at opacity 0.5.
    rings = []
    for k in range(count):
        outer, inner = 560 - 7 * k, 553 - 7 * k
        shade = k / count
        rings.append(b"%.3f %.3f 1 rg " % (shade, 1 - shade) +
                     ellipse(306, 396, outer, outer * 1.1) +
                     (ellipse(306, 396, inner, inner * 1.1) if inner > 0 else b"") + b"f*\n")
    group = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                  b"/Group << /S /Transparency /K true /CS /DeviceRGB >> "
                  b"/Resources << /ExtGState << /A << /ca .5 >> >> >>",
                  b"/A gs\n" + b"".join(rings))
    return page_pdf(LETTER, flate(b"", b"1 1 .8 rg " + FULL + b"\n/G Do\n0 g BT /F1 24 Tf 72 720 Td "
                                  b"(Title of the slide) Tj ET"),
                    HELVETICA[:-3] + b" /XObject << /G 5 0 R >> >>", [group])


def real_tilecells(count=63):
    # A vector graphics library's surface patterns: cells the size of the
    # page, each holding a layer of the drawing (a translucent picture and
    # shapes, transparent around them), stepped by the page's size, each
    # filling the whole page.
    picture = flate(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                    b"/ColorSpace /DeviceRGB /BitsPerComponent 8",
                    bytes(v for p in range(256) for v in ((p * 7) & 255, 255 - p, (p * 3) & 255)))
    extra, names, draws = [picture], [], []
    for i in range(count):
        r = lcg(10 + i)
        cell = b"q /A gs %d 0 0 %d %d %d cm /I Do Q\n" % (100 + i * 3, 200 + i * 4, i * 7, i * 9)
        cell += b"".join(b"%.2f %.2f .5 rg %d %d %d %d re f\n" % (
            next(r) % 100 / 100, next(r) % 100 / 100,
            next(r) % 560, next(r) % 740, 10 + next(r) % 50, 10 + next(r) % 50)
            for _ in range(40))
        cell += b"0 0 0 RG 1 w " + b" ".join(b"%d %d m %d %d l S" % (
            next(r) % 612, next(r) % 792, next(r) % 612, next(r) % 792) for _ in range(20))
        extra.append(flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                           b"/BBox [0 0 612 792] /XStep 612 /YStep 792 /Resources << "
                           b"/XObject << /I 5 0 R >> /ExtGState << /A << /ca .8 >> >> >>", cell))
        names.append(b"/P%d %d 0 R" % (i, 6 + i))
        draws.append(b"q 0 0 612 792 re W n /Pattern cs /P%d scn 0 0 612 792 re f Q\n" % i)
    return page_pdf(LETTER, flate(b"", b"".join(draws)),
                    b"<< /Pattern << " + b" ".join(names) + b" >> >>", extra)


def real_publishing():
    r = lcg(20)
    extra = []
    # Objects 5..9: fonts; 10..29: images; 30: a group; 31..34: patterns;
    # 35: a shading.
    fonts = [b"Helvetica", b"Times-Roman", b"Times-Bold", b"Courier", b"Helvetica-Oblique"]
    for f in fonts:
        extra.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /" + f + b" >>")
    for i in range(20):
        size = 64 + 32 * (i % 4)
        # A photograph's smooth shades, which resampling keeps.
        pixels = bytes(v for y in range(size) for x in range(size)
                       for v in (x * 255 // size, y * 255 // size, (x + y + 40 * i) % 256))
        extra.append(flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8" % (size, size), pixels))
    extra.append(flate(b"/Type /XObject /Subtype /Form /BBox [0 0 100 60] "
                       b"/Group << /S /Transparency /CS /DeviceRGB >> "
                       b"/Resources << /ExtGState << /A << /ca .7 >> >> >>",
                       b"/A gs .9 .2 .2 rg 0 0 100 60 re f 0 0 1 rg 10 10 80 40 re f"))
    for i in range(4):
        extra.append(flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                           b"/BBox [0 0 6 6] /XStep 6 /YStep 6 /Resources << >>",
                           b"0 0 0 RG .5 w 0 0 m 6 6 l S %d 0 m 0 %d l S" % (i + 3, i + 3)))
    extra.append(b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
                 b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [.2 .3 .8] /N 1 >> "
                 b"/Extend [true true] >>")
    parts = []
    for k in range(3):
        parts.append(b"q %d 0 0 792 0 0 cm 0 0 1 1 re W n /Sh sh Q\n" % (204 * (k + 1)))
    for i in range(400):
        x, y, w, h = next(r) % 560, next(r) % 740, 20 + next(r) % 80, 20 + next(r) % 80
        parts.append(b"q %d %d m %d %d l %d %d l %d %d l h W n %d 0 0 %d %d %d cm /I%d Do Q\n" % (
            x, y, x + w, y + 5, x + w - 5, y + h, x, y + h - 5, w, h, x, y, i % 20))
    for i in range(3000):
        parts.append(b"BT /F%d %.1f Tf %.1f %.1f Td (%s) Tj ET\n" % (
            i % 5, 6 + next(r) % 8, next(r) % 5600 / 10, next(r) % 7700 / 10,
            b"text run of some words"[:5 + next(r) % 17]))
    for i in range(60):
        parts.append(b"q 1 0 0 1 %d %d cm /G Do Q\n" % (next(r) % 500, next(r) % 700))
    for i in range(40):
        parts.append(b"q /Pattern cs /P%d scn %d %d %d %d re f Q\n" % (
            i % 4, next(r) % 500, next(r) % 700, 30 + next(r) % 100, 30 + next(r) % 100))
    resources = (b"<< /Font << " + b" ".join(b"/F%d %d 0 R" % (i, 5 + i) for i in range(5)) +
                 b" >> /XObject << " + b" ".join(b"/I%d %d 0 R" % (i, 10 + i) for i in range(20)) +
                 b" /G 30 0 R >> /Pattern << " +
                 b" ".join(b"/P%d %d 0 R" % (i, 31 + i) for i in range(4)) +
                 b" >> /Shading << /Sh 35 0 R >> >>")
    return page_pdf(LETTER, flate(b"", b"".join(parts)), resources, extra)


# ---- objects read again at each use, generated appearances and PostScript
# procedures (--objects) ----

def _entries(fmt, count):
    # fmt with each of its "%d" given the entry's number.
    return b"".join(fmt % ((i,) * fmt.count(b"%d")) for i in range(count))


def gsdict(entries=100000, uses=10000):
    # One ExtGState of 100,000 entries, held by reference, set 10,000 times.
    gs = b"<< /Type /ExtGState /LW 1 " + _entries(b"/K%d %d ", entries) + b">>"
    content = b"/G gs\n" * uses + b"0 0 1 rg 100 100 200 200 re f"
    return page_pdf(LETTER, stream(b"", content), b"<< /ExtGState << /G 5 0 R >> >>", [gs])


def formresources(entries=100000, uses=10000):
    # A small form whose Resources, held by reference, list 100,000
    # ExtGStates; the page draws it 10,000 times.
    form = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 6 0 R",
                  b"/G1 gs 0 0 1 rg 0 0 10 10 re f")
    res = b"<< /ExtGState << " + _entries(b"/G%d << /LW %d >> ", entries) + b">> >>"
    content = b"".join(b"q 1 0 0 1 %d %d cm /F Do Q\n" % (10 + i % 59 * 10, 10 + i // 59 % 77 * 10)
                       for i in range(uses))
    return page_pdf(LETTER, stream(b"", content), b"<< /XObject << /F 5 0 R >> >>", [form, res])


def _annots_page(annots, extra):
    # Objects 5.. the extra ones, then the annotation list.
    n = 5 + len(extra)
    return page_pdf(LETTER, stream(b"", b""), page_extra=b"/Annots %d 0 R " % n,
                    extra=list(extra) + [b"[" + b"\n".join(annots) + b"]"])


APPEARANCE = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 rg 0 0 10 10 re f")


def _rect(i):
    return b"/Rect [%d %d %d %d]" % (10 + i % 59 * 10, 10 + i // 59 % 77 * 10,
                                      18 + i % 59 * 10, 18 + i // 59 % 77 * 10)


def apstates(states=100000, count=1000):
    # One normal-appearance dictionary of 100,000 states (object 6), held
    # by reference in the appearance dictionary of 1,000 annotations.
    names = _entries(b"/S%d 5 0 R ", states)
    annots = [b"<< /Type /Annot /Subtype /Square /F 4 %s /AP << /N 6 0 R >> /AS /S%d >>"
              % (_rect(i), i * 97 % states) for i in range(count)]
    return _annots_page(annots, [APPEARANCE, b"<< " + names + b">>"])


def apshared(states=100000, count=1000):
    # One appearance dictionary (object 6) whose normal and down
    # appearances have 100,000 states each, shared by 1,000 annotations.
    names = _entries(b"/S%d 5 0 R ", states)
    annots = [b"<< /Type /Annot /Subtype /Square /F 4 %s /AP 6 0 R /AS /S%d >>"
              % (_rect(i), i * 97 % states) for i in range(count)]
    return _annots_page(annots, [APPEARANCE, b"<< /N << " + names + b">> /D << " + names + b">> >>"])


def _ocmd_page(ocmd, uses):
    # Object 5 a group, 6 the membership dictionary that the page's marked
    # content names 1,000 times.
    content = b"".join(b"/OC /M BDC 0 0 1 rg %d %d 8 8 re f EMC\n" % (10 + i % 59 * 10,
                                                                    10 + i // 59 % 77 * 10)
                       for i in range(uses))
    return page_pdf(LETTER, stream(b"", content), b"<< /Properties << /M 6 0 R >> >>",
                    extra=[b"<< /Type /OCG /Name (a) >>", ocmd],
                    catalog_extra=b"/OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] >> >> ")


def ocmd(refs=100000, uses=1000):
    return _ocmd_page(b"<< /Type /OCMD /P /AllOn /OCGs [" + b"5 0 R " * refs + b"] >>", uses)


def ocve(depth=100000, uses=1000):
    return _ocmd_page(b"<< /Type /OCMD /VE " + b"[/And " * depth + b"5 0 R" + b"]" * depth +
                      b" >>", uses)


def inheritedvalue(count=30000, size=1 << 20):
    # 30,000 widgets under one parent field whose value is 1 MiB of words.
    value = (b"word " * (size // 5 + 1))[:size]
    kids = b" ".join(b"%d 0 R" % (6 + i) for i in range(count))
    parent = (b"<< /FT /Tx /T (p) /DA (/F1 10 Tf 0 g) /V (" + value + b") /Kids [" + kids +
              b"] >>")
    widgets = [b"<< /Type /Annot /Subtype /Widget /F 4 /Parent 5 0 R %s /P 3 0 R >>" % _rect(i)
               for i in range(count)]
    return _form_pdf(b"[" + kids + b"]", b"[5 0 R]", [parent] + widgets)


def textshading(count=10000):
    # 10,000 glyphs of 500 pt filled with an axial shading pattern.
    pattern = b"<< /PatternType 2 /Shading " + AXIAL + b" >>"
    text = b"".join(b"1 0 0 1 %d %d Tm (W) Tj\n" % (i % 7 * 80 - 200, i // 7 % 11 * 70 - 100)
                    for i in range(count))
    return page_pdf(LETTER, stream(b"", b"/Pattern cs /P scn BT /F1 500 Tf\n" + text + b"ET"),
                    b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                    b"/Pattern << /P 5 0 R >> >>", [pattern])


def type3procs(glyphs=256, count=10 ** 6):
    # A Type 3 font of 256 glyph procedures that share one stream of 3 x 10^6
    # operators, one glyph shown: the PostScript set-up writes every
    # procedure of the font.
    proc = flate(b"", b"0 0 d0\n" + b"q 1 w Q\n" * count)
    names = b" ".join(b"/g%d" % i for i in range(glyphs))
    procs = b" ".join(b"/g%d 5 0 R" % i for i in range(glyphs))
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [.001 0 0 .001 0 0] "
            b"/CharProcs << " + procs + b" >> /Encoding << /Differences [0 " + names + b"] >> "
            b"/FirstChar 0 /LastChar %d /Widths [%s] >>" % (glyphs - 1, b"500 " * glyphs))
    return page_pdf(LETTER, stream(b"", b"BT /T3 12 Tf 50 400 Td <00> Tj ET"),
                    b"<< /Font << /T3 6 0 R >> >>", [proc, font])


def formprocs(forms=256, count=10 ** 6):
    # 256 forms of 3 x 10^6 operators each, drawn once: with "-preload"
    # the PostScript set-up writes each as a procedure.
    data = repeated_deflated(b"q 1 w Q\n", count)
    extra = [stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode", data)
             for _ in range(forms)]
    names = b" ".join(b"/X%d %d 0 R" % (i, 5 + i) for i in range(forms))
    content = b"".join(b"/X%d Do\n" % i for i in range(forms))
    return page_pdf(LETTER, stream(b"", content), b"<< /XObject << " + names + b" >> >>", extra)


def imageredraws48(count=100000):
    pixels = bytes((x * 16) & 255 for x in range(48 * 48 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 48 /Height 48 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", repeated_deflated(
        b"q 612 0 0 792 0 0 cm /I Do Q\n", count)), b"<< /XObject << /I 5 0 R >> >>", [image])


def imagesmall(count=10000):
    r = lcg(8)
    pixels = bytes(next(r) >> 8 & 255 for _ in range(600 * 600 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 600 /Height 600 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    draws = b"".join(b"q 1 0 0 1 %d %d cm /I Do Q\n" % (i % 600, i // 600 * 40)
                     for i in range(count))
    return page_pdf(LETTER, stream(b"", draws), b"<< /XObject << /I 5 0 R >> >>", [image])


def _calc_axial(operators):
    # A calculator program whose colours vary along the axis, as object 5,
    # and an axial shading over the page that uses it.
    function = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                      b"{ " + b"dup pop " * (operators // 2) + b"dup 1 exch sub 0.5 }")
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function 5 0 R "
             b"/Extend [true true] >>")
    return function, axial


def textcalcshading(count=10000):
    function, axial = _calc_axial(1000)
    text = b"".join(b"1 0 0 1 %d %d Tm (W) Tj\n" % (i % 7 * 80 - 200, i // 7 % 11 * 70 - 100)
                    for i in range(count))
    return page_pdf(LETTER, stream(b"", b"/Pattern cs /P scn BT /F1 500 Tf\n" + text + b"ET"),
                    b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                    b"/Pattern << /P 6 0 R >> >>",
                    [function, b"<< /PatternType 2 /Shading " + axial + b" >>"])


def rectcalcshading(count=10000):
    function, axial = _calc_axial(1000)
    rects = b"".join(b"%d %d 5 5 re f\n" % (i % 100 * 6, i // 100 % 110 * 7) for i in range(count))
    return page_pdf(LETTER, stream(b"", b"/Pattern cs /P scn\n" + rects),
                    b"<< /Pattern << /P 6 0 R >> >>",
                    [function, b"<< /PatternType 2 /Shading " + axial + b" >>"])


def _clipped_sh(operators, count):
    function, axial = _calc_axial(operators)
    uses = b"".join(b"q %d %d 5 5 re W n /S sh Q\n" % (i % 100 * 6, i // 100 % 110 * 7)
                    for i in range(count))
    return page_pdf(LETTER, stream(b"", uses), b"<< /Shading << /S " + axial + b" >> >>",
                    [function])


def clipcalcshading(count=10000):
    return _clipped_sh(1000, count)


def longcalcshading(count=10000):
    return _clipped_sh(100000, count)


def distinctfonts(count=10000):
    # One glyph in each of 10,000 distinct fonts that are not embedded, each
    # named for a font nobody has installed: every one is looked up and a
    # standard font loaded to stand in for it.
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxSans /Flags 32 "
                  b"/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                  b"/CapHeight 700 /StemV 80 >>")
    fonts = [b"<< /Type /Font /Subtype /TrueType /BaseFont /Qvx%05dSans /FirstChar 65 "
             b"/LastChar 65 /Widths [600] /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>" % i
             for i in range(count)]
    refs = b" ".join(b"/F%d %d 0 R" % (i, 6 + i) for i in range(count))
    return page_pdf(LETTER, flate(b"", b"BT\n" + _font_per_glyph(count) + b"ET"),
                    b"<< /Font << " + refs + b" >> >>", [descriptor] + fonts)


def _font_per_glyph(count):
    return b"".join(b"/F%d 12 Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (i, 20 + i % 50 * 11, 20 + i // 50 % 70 * 11)
                    for i in range(count))


def standardfonts(count=10000):
    # 10,000 font dictionaries of the standard fonts, Helvetica and
    # Times-Roman in turn, packed in object streams that alternate from one
    # font to the next, one glyph shown in each.
    names = [b"Helvetica", b"Times-Roman"]
    refs = b" ".join(b"/F%d %d 0 R" % (i, 6 + i) for i in range(count))
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R "
        b"/Contents 4 0 R >>",
        flate(b"", b"BT\n" + _font_per_glyph(count) + b"ET"),
        b"<< /Font << " + refs + b" >> >>",
    ] + [b"<< /Type /Font /Subtype /Type1 /BaseFont /%s >>" % names[i % 2] for i in range(count)]
    return pdf_bytes_object_streams(objects, 6)


def type3curves(count=200, curves=2000, size=3000):
    # A Type 3 glyph whose d0 procedure fills 2,000 curves, shown 200 times
    # at 3,000 pt: uncached, each is flattened and scanned at that size.
    parts = [b"0 0 d0\n"]
    for k in range(curves):
        y = k * 997 % 1000
        parts.append(b"0 %d m 300 %d 600 %d 1000 %d c 1000 %d l 0 %d l h\n" % (
            y, y + 300, y - 300, y, y + 3, y + 3))
    proc = flate(b"", b"".join(parts) + b"f\n")
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            b"/FontMatrix [.001 0 0 .001 0 0] /CharProcs << /g 5 0 R >> "
            b"/Encoding << /Differences [0 /g] >> /FirstChar 0 /LastChar 0 /Widths [1000] >>")
    text = b"".join(b"1 0 0 1 %d %d Tm <00> Tj\n" % (-(i % 7) * 300, -(i % 11) * 200)
                    for i in range(count))
    return page_pdf(LETTER, flate(b"", b"BT /T3 %d Tf\n" % size + text + b"ET"),
                    b"<< /Font << /T3 6 0 R >> >>", [proc, font])


def shearedglyphs(count=20000, size=2000):
    # 20,000 glyphs of 2,000 pt under a shear, filled from their outlines.
    text = b"".join(b"1 0 2 1 %d %d Tm (W) Tj\n" % (-(i % 13) * 100, -(i % 17) * 50)
                    for i in range(count))
    return page_pdf(LETTER, flate(b"", b"BT /F1 %d Tf\n" % size + text + b"ET"), HELVETICA)


def dashedglyphs(mode=5, count=20000, saves=200, size=2500, media=LETTER, step=(100, 50)):
    # Helvetica glyphs of 2,500 pt stroked (render mode 1) or stroked and
    # clipped to (mode 5) with a 0.1 pt line under a [0.3 0.2] dash, in
    # 200 saves each ending in a fill of the page: tens of thousands of
    # dash pieces along each glyph's outline, most of them off the page.
    # step: how far each glyph is moved from the last (negative: onto the
    # page, so that the whole of each is drawn on a large one).
    per = count // saves
    parts = [b"0.1 w [0.3 0.2] 0 d\n"]
    for s in range(saves):
        parts.append(b"q BT /F1 %d Tf %d Tr\n" % (size, mode))
        for i in range(per):
            k = s * per + i
            parts.append(b"1 0 0 1 %d %d Tm (W) Tj\n" % (-(k % 13) * step[0], -(k % 17) * step[1]))
        parts.append(b"ET 0 0 1 rg 0 0 %d %d re f Q\n" % media)
    return page_pdf(media, flate(b"", b"".join(parts)), HELVETICA)


def thinloops(fills=10000, loops=1000):
    # A form filling 1,000 thin rectangles (loops) within a small square, a
    # tile's worth, drawn 10,000 times: each run clips to the form's box,
    # then fills the path of 5,000 points.
    one = b"".join(b"55 %.2f 90 0.05 re " % (100 + (k % 900) * 0.1) for k in range(loops)) + b"f\n"
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", one)
    return page_pdf(LETTER, stream(b"/Filter /FlateDecode", repeated_deflated(b"/F Do\n", fills, b"0 0 1 rg\n")),
                    b"<< /XObject << /F 5 0 R >> >>", [form])


def thinshear(count=60000, size=2000):
    # Glyphs of 2,000 pt squeezed to a few points and sheared a
    # thousandfold: small enough for a bitmap, too wide for the glyph
    # cache's slot, so that each is rendered again at every use.
    text = b"".join(b".002 0 2 .002 %d %d Tm (g) Tj\n" % (-(i % 13) * 10, i % 17 * 50)
                    for i in range(count))
    return page_pdf(LETTER, flate(b"", b"BT /F1 %d Tf\n" % size + text + b"ET"),
                    b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >>")


# ---- loaders: programs, functions and conversions paid for before they run ----

def _t1num(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([(v >> 8) + 247, v & 255])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([(v >> 8) + 251, v & 255])
    return b"\xff" + struct.pack(">i", v)


def _t1crypt(plain, key, skip=4):
    # The Type 1 cipher (eexec key 55665, charstrings 4330) over `skip`
    # leading zero bytes.
    r = key
    out = bytearray()
    for b in bytes(skip) + plain:
        c = b ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def type1_program(glyph, name=b"QvxLoad"):
    """A small Type 1 program (binary encrypted part) whose glyph "A" is
    the charstring `glyph` (plain bytes, before its cipher)."""
    def charstring(body):
        return _t1crypt(body, 4330)
    notdef = charstring(_t1num(0) + _t1num(500) + b"\x0d\x0e")
    glyphs = [(b"/.notdef", notdef), (b"/A", charstring(glyph))]
    private = bytearray(
        b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
        b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
        b"/BlueValues [] def\n/MinFeature{16 16} def\n/password 5839 def\n"
        b"2 index /CharStrings %d dict dup begin\n" % len(glyphs))
    for gname, data in glyphs:
        private += gname + b" %d RD " % len(data) + data + b" ND\n"
    private += (b"end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
                b"mark currentfile closefile\n")
    clear = (b"%!PS-AdobeFont-1.0: " + name + b" 001\n12 dict begin\n/FontName /" + name +
             b" def\n/Encoding StandardEncoding def\n/PaintType 0 def\n/FontType 1 def\n"
             b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n"
             b"currentdict end\ncurrentfile eexec\n")
    trailer = b"0" * 512 + b"\ncleartomark\n"
    return clear, _t1crypt(bytes(private), 55665), trailer


def _square_glyph():
    return (_t1num(0) + _t1num(1000) + b"\x0d" + _t1num(100) + _t1num(100) + b"\x15" +
            _t1num(800) + b"\x06" + _t1num(800) + b"\x07" + _t1num(-800) + b"\x06" + b"\x09\x0e")


def _embedded_type1_page(program_stream, text, size=12):
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /QvxLoad /FirstChar 65 /LastChar 65 "
            b"/Widths [1000] /FontDescriptor 6 0 R >>")
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxLoad /Flags 32 /FontBBox [0 0 1000 1000] "
                  b"/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 7 0 R >>")
    return page_pdf(LETTER, flate(b"", b"BT\n" + text + b"ET"),
                    b"<< /Font << /F1 5 0 R >> >>", [font, descriptor, program_stream])


def _selections(count, size=12):
    return b"".join(b"/F1 %d Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (size, 20 + i % 50 * 11, 20 + i // 50 % 70 * 11)
                    for i in range(count))


def fontprogrambomb(selections=40, total=80000000):
    # A Type 1 program whose stream inflates past what a font program may
    # take (64 MiB), selected 40 times: each selection asks for the font.
    clear, binary, trailer = type1_program(_square_glyph())
    body = clear + binary + trailer
    c = zlib.compressobj(9)
    data = c.compress(body) + c.compress(bytes(total)) + c.flush()
    program = stream(b"/Filter /FlateDecode /Length1 %d /Length2 %d /Length3 %d" %
                     (len(clear), len(binary), len(trailer)), data)
    return _embedded_type1_page(program, _selections(selections))


def fontprogramfails(selections=40, total=48000000):
    # A program under the cap that no reader can load (a Type 1 header and
    # then 48 MB of nothing), selected 40 times.
    body = b"%!PS-AdobeFont-1.0: QvxLoad 001\n"
    c = zlib.compressobj(9)
    data = c.compress(body) + c.compress(bytes(total)) + c.flush()
    program = stream(b"/Filter /FlateDecode /Length1 %d /Length2 0 /Length3 0" % len(body), data)
    return _embedded_type1_page(program, _selections(selections))


def sharedfontprogram(fonts=20, total=80000000):
    # Distinct font dictionaries sharing one program that inflates to 80 MB:
    # each font is made (its encoding read from the program) and loaded.
    clear, binary, trailer = type1_program(_square_glyph())
    c = zlib.compressobj(9)
    data = c.compress(clear + binary + trailer) + c.compress(bytes(total)) + c.flush()
    program = stream(b"/Filter /FlateDecode /Length1 %d /Length2 %d /Length3 %d" %
                     (len(clear), len(binary), len(trailer)), data)
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxLoad /Flags 32 /FontBBox [0 0 1000 1000] "
                  b"/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 6 0 R >>")
    dicts = [b"<< /Type /Font /Subtype /Type1 /BaseFont /QvxLoad /FirstChar 65 /LastChar 65 "
             b"/Widths [1000] /FontDescriptor 5 0 R >>" for _ in range(fonts)]
    refs = b" ".join(b"/F%d %d 0 R" % (i, 7 + i) for i in range(fonts))
    text = b"".join(b"/F%d 12 Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (i, 20 + i % 50 * 11, 20 + i // 50 * 11)
                    for i in range(fonts))
    return page_pdf(LETTER, flate(b"", b"BT\n" + text + b"ET"), b"<< /Font << " + refs + b" >> >>",
                    [descriptor, program] + dicts)


def glyphcurves(shows=5000, curves=200000, size=100):
    # An embedded Type 1 glyph of 200,000 curves, more than the glyph
    # engine loads, shown 5,000 times at 100 pt.
    curve = _t1num(1) + _t1num(2) + _t1num(1) + _t1num(-2) + _t1num(1) + _t1num(0) + b"\x08"
    glyph = (_t1num(0) + _t1num(1000) + b"\x0d" + _t1num(100) + _t1num(100) + b"\x15" +
             curve * curves + b"\x09\x0e")
    clear, binary, trailer = type1_program(glyph)
    program = flate(b"/Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(binary), len(trailer)),
                    clear + binary + trailer)
    text = b"".join(b"1 0 0 1 %d %d Tm (A) Tj\n" % (i % 6 * 100, i // 6 % 8 * 100) for i in range(shows))
    return _embedded_type1_page(program, b"/F1 %d Tf\n" % size + text, size)


def type1_font_objects(name, base, program):
    """The font dictionary (object base), descriptor (base + 1) and program
    stream object (base + 2, already written) of an embedded Type 1 font."""
    return [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 65 /LastChar 65 "
        b"/Widths [1000] /FontDescriptor %d 0 R >>" % (name, base + 1),
        b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 0 1000 1000] "
        b"/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile %d 0 R >>"
        % (name, base + 2),
        program]


def glyphprograms(programs=100, curves=200000, size=12):
    # Distinct embedded Type 1 programs (each a stream of its own, under a
    # name of its own), each whose glyph "A" is `curves` curves, shown once
    # each: of 200,000 curves (the glyphcurves program) or 11,000, more
    # points than the glyph engine's outline holds, the glyph fails to load
    # in every program; of 10,900 (32,701 points) it loads, as large as the
    # glyph engine allows.
    curve = _t1num(1) + _t1num(2) + _t1num(1) + _t1num(-2) + _t1num(1) + _t1num(0) + b"\x08"
    glyph = (_t1num(0) + _t1num(1000) + b"\x0d" + _t1num(100) + _t1num(100) + b"\x15" +
             curve * curves + b"\x09\x0e")
    extra, refs, text = [], [], []
    for i in range(programs):
        name = b"QvxLoad%d" % i
        clear, binary, trailer = type1_program(glyph, name)
        base = 5 + 3 * i
        extra += type1_font_objects(name, base, stream(
            b"/Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(binary), len(trailer)),
            clear + binary + trailer))
        refs.append(b"/F%d %d 0 R" % (i, base))
        text.append(b"/F%d %d Tf 1 0 0 1 %d %d Tm (A) Tj\n" %
                    (i, size, 20 + i % 40 * 14, 20 + i // 40 % 50 * 14))
    return page_pdf(LETTER, flate(b"", b"BT\n" + b"".join(text) + b"ET"),
                    b"<< /Font << " + b" ".join(refs) + b" >> >>", extra)


def failingglyphs(programs=1, glyphs=190, calls=110, size=12):
    # Embedded Type 1 programs of 190 glyphs each, every glyph a few bytes
    # that call a subroutine of 100 curves 110 times (33,001 points, more
    # than the glyph engine's outline holds: each fails to load), each glyph
    # shown once.
    from fontprograms import type1_program as program_of
    curve = [1, 2, 1, -2, 1, 0, "rrcurveto"]
    glyph = [0, 1000, "hsbw", 100, 100, "rmoveto"] + [4, "callsubr"] * calls + ["closepath", "endchar"]
    names = ["g%d" % i for i in range(glyphs)]
    widths = b" ".join([b"1000"] * glyphs)
    extra, refs, text = [], [], []
    for p in range(programs):
        name = b"QvxFails%d" % p
        program, l1, l2, l3 = program_of(name, {n: glyph for n in names}, [curve * 100 + ["return"]])
        base = 5 + 3 * p
        extra += [
            b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 65 /LastChar %d "
            b"/Widths [%s] /FontDescriptor %d 0 R >>" % (name, 64 + glyphs, widths, base + 1),
            b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile %d 0 R >>"
            % (name, base + 2),
            stream(b"/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program)]
        refs.append(b"/F%d %d 0 R" % (p, base))
        text += [b"/F%d %d Tf 1 0 0 1 %d %d Tm <%02x> Tj\n" %
                 (p, size, 20 + i % 40 * 14, 20 + i // 40 * 14 + p % 10 * 70, 65 + i)
                 for i in range(glyphs)]
    return page_pdf(LETTER, flate(b"", b"BT\n" + b"".join(text) + b"ET"),
                    b"<< /Font << " + b" ".join(refs) + b" >> >>", extra)


def calcprogrambomb(total=128 << 20):
    # One "sh" of an axial shading whose calculator function inflates to
    # 128 MiB of operators.
    unit = b"dup pop "
    data = repeated_deflated(unit, total // len(unit), b"{ ", b"dup 1 exch sub 0.5 }")
    function = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] /Filter /FlateDecode",
                      data)
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function 5 0 R "
             b"/Extend [true true] >>")
    return page_pdf(LETTER, stream(b"", b"/S sh\n"), b"<< /Shading << /S " + axial + b" >> >>",
                    [function])


def devicenimage(draws=1000, side=256):
    # A 256 x 256 DeviceN image of eight colorants whose tint transform is
    # a sampled function of eight inputs, drawn 1,000 times over the page.
    names = b"[/C0 /C1 /C2 /C3 /C4 /C5 /C6 /C7]"
    samples = bytes((i * 37 + 11) % 256 for i in range(3 * 256))
    function = stream(b"/FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] "
                      b"/Range [0 1 0 1 0 1] /Size [2 2 2 2 2 2 2 2] /BitsPerSample 8", samples)
    seed = lcg(7)
    pixels = bytes(next(seed) >> 16 & 255 for _ in range(side * side * 8))
    image = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 "
                  b"/ColorSpace [/DeviceN %s /DeviceRGB 6 0 R]" % (side, side, names), pixels)
    draws_text = b"".join(b"q 300 0 0 300 %d %d cm /I Do Q\n" % (i % 4 * 100, i // 4 % 5 * 100)
                          for i in range(draws))
    return page_pdf(LETTER, flate(b"", draws_text), b"<< /XObject << /I 5 0 R >> >>",
                    [image, function])


# Tiling cells of a thousandth of a point, on a page of 2,000 points
# square: made so by the pattern's matrix (a cell of 1,000 units scaled by a
# millionth), by its step (cells of a thousandth of a unit), or turned an
# eighth of a turn. One fill of the page asks for 4 x 10^12 of them.
TINY_CELLS = {
    "scaled": (b".000001 0 0 .000001 0 0", b"0 0 1000 1000", b"1000", b"0 0 500 500 re f"),
    "step": (b"1 0 0 1 0 0", b"0 0 .001 .001", b".001", b"0 0 .0005 .0005 re f"),
    "turned": (b".0007071 .0007071 -.0007071 .0007071 0 0", b"0 0 1 1", b"1", b"0 0 .5 .5 re f"),
}


def tinycells(how, media=2000, fills=1):
    matrix, bbox, step, cell = TINY_CELLS[how]
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [" + bbox +
                    b"] /XStep " + step + b" /YStep " + step + b" /Matrix [" + matrix +
                    b"] /Resources << >>", b"0 0 1 rg " + cell)
    w, h = media if isinstance(media, tuple) else (media, media)
    return page_pdf(media, flate(b"", b"/Pattern cs /P scn\n" +
                                 b"0 0 %d %d re f\n" % (w, h) * fills),
                    b"<< /Pattern << /P 5 0 R >> >>", [pattern])


def type3masks(count=20000, size=3000, turn=b"1 0 0 1"):
    # A Type 3 glyph whose d1 procedure paints a 256 x 256 image mask over
    # its whole box, shown at 3,000 pt (turned a little with turn = b".9 .1
    # -.1 .9"): the mask is scaled to a glyph of thousands of pixels a side
    # at every show.
    r = lcg(30)
    bits = bytes(next(r) >> 8 & 255 for _ in range(32 * 256))
    mask = flate(b"/Type /XObject /Subtype /Image /Width 256 /Height 256 /ImageMask true "
                 b"/BitsPerComponent 1", bits)
    proc = flate(b"", b"1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm /M Do Q\n")
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            b"/FontMatrix [.001 0 0 .001 0 0] /CharProcs << /g 5 0 R >> "
            b"/Encoding << /Differences [0 /g] >> /FirstChar 0 /LastChar 0 /Widths [1000] "
            b"/Resources << /XObject << /M 7 0 R >> >> >>")
    text = b"".join(turn + b" %d %d Tm <00> Tj\n" % (-(i % 7) * 300, -(i % 11) * 200)
                    for i in range(count))
    return page_pdf(LETTER, flate(b"", b"BT /T3 %d Tf\n" % size + text + b"ET"),
                    b"<< /Font << /T3 6 0 R >> >>", [proc, font, mask])

CRAFTED = {
    "forms": forms, "groups": groups, "bombimage": bombimage, "bombinline": bombinline,
    "bombcontent": bombcontent, "fills": fills, "softmasks": softmasks,
    "siblinggroups": siblinggroups, "imageredraw": imageredraw, "shadings": shadings,
    "maskdag": maskdag, "annotgroups": annotgroups, "operators": operators,
    "bigstring": bigstring, "bigname": bigname, "manycontents": manycontents, "ccitt": ccitt,
    "calcfunction": calcfunction, "roundcaps": roundcaps, "deepclip": deepclip,
    "fieldswidget": fieldswidget, "bigfieldvalue": bigfieldvalue, "manywidgets": manywidgets,
    "widths": widths, "outline": outline, "ocgs": ocgs, "clipzigzag": clipzigzag,
    "tenclips": tenclips, "nestedclips": nestedclips, "rectclip": rectclip, "curves": curves,
    "widestroke": widestroke, "eorects": eorects, "nestedsortclips": nestedsortclips,
    "imageredraws48": imageredraws48, "imagesmall": imagesmall,
    "bigfills": lambda: fills(BIG), "bigsoftmasks": lambda: softmasks(BIG),
    "bigshadings": lambda: shadings(BIG), "bigimageredraw": lambda: imageredraw(BIG),
    "luminosity": luminosity, "bigluminosity": lambda: luminosity(BIG),
    "distinctfonts": distinctfonts, "standardfonts": standardfonts, "type3curves": type3curves,
    "shearedglyphs": shearedglyphs, "thinshear": thinshear,
    "dashedglyphs": lambda: dashedglyphs(1), "dashedclipglyphs": lambda: dashedglyphs(5),
    "bigdashedglyphs": lambda: dashedglyphs(1, media=(2500, 2500), step=(-5, -5)),
    "thinloops": thinloops,
    "fontprogrambomb": fontprogrambomb, "fontprogramfails": fontprogramfails,
    "sharedfontprogram": sharedfontprogram,
    "glyphcurves": glyphcurves, "failingprograms": lambda: glyphprograms(30),
    "shortfailingprograms": lambda: glyphprograms(60, 11000),
    "bigglyphprograms": lambda: glyphprograms(60, 10900), "failingglyphs": failingglyphs,
    "calcprogrambomb": calcprogrambomb, "devicenimage": devicenimage,
    "tinycells": lambda: tinycells("scaled"), "tinystep": lambda: tinycells("step"),
    "tinyturned": lambda: tinycells("turned"),
    "tinycellsletter": lambda: tinycells("scaled", LETTER), "type3masks": type3masks,
    "type3maskturned": lambda: type3masks(turn=b".9 .1 -.1 .9"),
}
OBJECTS = {
    "gsdict": gsdict, "formresources": formresources, "apstates": apstates,
    "apshared": apshared, "ocmd": ocmd, "ocve": ocve, "inheritedvalue": inheritedvalue,
    "textshading": textshading, "type3procs": type3procs, "formprocs": formprocs,
    "textcalcshading": textcalcshading, "rectcalcshading": rectcalcshading,
    "clipcalcshading": clipcalcshading, "longcalcshading": longcalcshading,
}
REAL = {
    "map": real_map, "rects": real_rects, "glyphs": real_glyphs, "images": real_images,
    "scatter": real_scatter, "rings": real_rings, "tilecells": real_tilecells,
    "publishing": real_publishing,
}


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    table = CRAFTED
    if args and args[0] == "--real":
        table = REAL
        args.pop(0)
    elif args and args[0] == "--objects":
        table = OBJECTS
        args.pop(0)
    names = args or list(table)
    os.makedirs(out, exist_ok=True)
    for name in names:
        with open(os.path.join(out, name + ".pdf"), "wb") as f:
            f.write(table[name]())


if __name__ == "__main__":
    main()
