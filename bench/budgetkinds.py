#!/usr/bin/python3
"""Writes the pages of bench/budgetkinds.sh: one page for each kind of work
the page's work budget charges, each asking for far more of that kind
alone than the budget allows, so that drawing it spends the whole budget
on that kind and stops:

  operators      "q 1 w Q" over and over
  forms          a small form run over and over (a form's set-up)
  fills          full-page opaque fills
  smallfills     small opaque rectangles all over the page
  specks         fills of less than a pixel all over the page (a fill's
                 set-up)
  statespecks    the same, each in a save of its own under a graphics
                 state dictionary that sets a blend mode (gs)
  hollowfills    full-page frames, even-odd: an outer and an inner
                 rectangle two points apart
  rings          even-odd rings of curves, nested, half transparent
  translucent    full-page fills at opacity 0.5 (the general pixel pipe)
  faintfills     full-page fills at opacity 0.01: the page's alpha stops
                 short of opaque (the rounded blend no longer raises it),
                 and each fill is blended over that alpha
  faintsmallfills squares of 30 points at opacity 0.01, at random over the
                 page: the backdrop's alpha, below full, changes from
                 pixel to pixel, so each pixel is blended alone
  graymaskfills  full-page fills at opacity 0.75 in a soft mask's group
                 of grey blending space, drawn once (a grey bitmap's
                 translucent fills are blended a pixel at a time)
  strokes        thin polylines of eight points with round joins and caps
                 (the heavy real map's, three times as many)
  widestrokes    round-joined strokes 40 points wide across the page
  hairlines      zero-width lines across the page
  curves         filled paths of curves across the page
  clips          clips of 2,000-piece zigzags across the page, each set and
                 dropped again, with one small fill under each
  clipwalks      small fills under one clip of a 2,000-piece zigzag
  denseclip      page fills under one clip of a 60,000-piece zigzag from
                 the foot of the page to random heights: each pixel row
                 holds more crossings than a band (the clip's rows are
                 made again, a row at a time, at each fill), more the
                 lower the row
  wildclips      clips of 57 curves whose control points reach 800 points
                 past the page (each curve loops across it), a small fill
                 under each
  zigzagnest     100 nested saves, each intersecting a new 2,000-piece
                 zigzag across the page, then one fill of the page
  keptclipnested a clip of 200,000 pieces kept while the page is filled
                 under 100 nested saves
  keptclipflat   the same clip kept across 20,000 saves, one fill in each
  glyphs         text of Helvetica at 10 pt
  compositeglyphs five glyphs of a TrueType program whose composites nest
                 nine deep, six parts at each level, filled and stroked
                 at a new size at every show, twenty times as tall as
                 wide (the generator's seed 18476): more points than an
                 outline holds
  compositeparts the deepest composite of that program that loads (1,554
                 parts over 6,480 points), filled a few pixels tall at a
                 new size at every show
  images         one small image stretched over the page, over and over
  imagedecode    distinct 256 x 256 images, each drawn small
  shadings       full-page axial shadings
  clippedshadings  axial shadings of a one-output function set in a
                 clip of two points, over and over: each use still cuts
                 the range into 256 parts, whose colours are nearly all
                 its work
  radialpieces   radial shadings of circles that are not nested, each drawn
                 in rings along both its circles where the device does not
                 paint it whole (text output: -d text)
  groups         full-page transparency groups at opacity 0.5
  knockout       knockout groups of eight rings at opacity 0.5
  softmasks      full-page soft masks
  patterns       fills of the page with a pattern whose cell is the page
  smallpatterns  fills of the page with a hatch of 6-point cells
  finepatterns   fills of the page with a hatch of 1.5-point cells (a
                 tile or two of pixels each, composited one by one)
  fineturned     the same lattice turned by a twelfth of a turn (each tile
                 placed at its offset rounded to a pixel)
  tinypatterns   fills of the page with a pattern whose cells are a
                 thousandth of a point, three quarters of each painted
                 (painted as their average)
  emptytiles     fills of the page with a pattern of 0.6-point cells
                 whose paint lies outside their box: every tile tried (a
                 pixel or two apart at 150 dpi), none drawn
  greyinline     small inline grey images of 8 bits (each making its
                 colour tables anew) in a form drawn over and over
  patternstrokes long curves stroked with a pattern whose cells are a
                 thousandth of a point: each outline set as a clip and
                 painted through once (its crossings made at that paint)
  appearances    text widgets whose appearances are generated
                 (NeedAppearances), each laying out a multiline value of
                 256 KiB that they inherit from one parent field
  pssetup        Type 3 fonts whose glyph procedures the PostScript set-up
                 writes, each procedure set up on its own (the ps device)
  psforms        distinct small forms, each drawn once, that the
                 PostScript set-up writes as procedures when resources are
                 preloaded (the ps device with -preload)
  nestedclips    100 nested clips of 2,000-piece zigzags between random
                 heights, each filling the page, three times over: rows of
                 hundreds of crossings in no order, sorted by comparison
                 at every paint under them
  psshadingfunctions
                 an axial shading whose function is a calculator program
                 of a thousand operators, shown in small clips over and
                 over: the PostScript output checks 257 colours of it at
                 each use, and parses it again (the ps device)
  psimageredraws a 48 x 48 image stretched over the page, over and over:
                 level 1 PostScript converts and writes every pixel of
                 every use (the ps device)
  psimagesmall   a 600 x 600 image of noise drawn one point square, over
                 and over (the ps device)
  psmaskedimages a Type 3 glyph procedure of small fills, each under a soft
                 mask whose group draws a 1024 x 256 grey image of 2 bits:
                 the group runs muted at each use of the mask, where level
                 1 PostScript converted the image a pixel at a time to
                 write nothing (the ps device)
  psmutedimages  small fills, each under a soft mask whose group draws a
                 112 x 466 DeviceN image of three inks, run-length coded
                 (the generator's seed 9972): the group runs muted at each
                 use of the mask, where levels 2 and 3 encoded the image's
                 converted samples to write nothing (the ps device)
  psfontprograms 150 distinct embedded Type 1 programs (each of its own
                 name) of a glyph of 1.4 MB, one glyph of each shown: the
                 set-up rebuilds and writes every program, in hex (the ps
                 device). The glyph's bytes are chosen so that their cipher
                 is one byte over and over, which Flate packs small: what
                 the writer does with them does not depend on what they draw
  pstype3text    a Type 3 glyph that draws a form of 20,000 strings of
                 another Type 3 font (a glyph of curves) 200 times, the
                 strings stroked and clipping (text render mode 5) under
                 a dash: the set-up writes every string into the glyph
                 (the ps device)
  pstype3uses    a chain of 30,000 Type 3 fonts, the glyph of each showing
                 the font before it: for each, the PostScript output
                 checks that the font shown cannot lead back to the one
                 being written by walking the chain below it (the ps
                 device)
  bigfills       the fills page on a page of 2,000 x 2,000 points (its
                 content scaled to the page)
  bigsoftmasks   the soft masks page on a 2,000-point page
  bigshadings    the shadings page on a 2,000-point page
  bigimages      the images page (one small image redrawn) on a
                 2,000-point page
  calcparse      shading patterns set over and over, each shading's
                 function a calculator program of 100,000 operators, an
                 object of its own (500 of them, more than the document
                 keeps), parsed at each use
  functionobjects  a shading pattern set over and over, its function a
                 stitching function written in the shading (parsed at each
                 use) of 4,000 subfunctions, each one object looked up
                 among the functions the document keeps
  functionsamples  as calcparse, each function sampled (2,048 x 2,048
                 samples; 30 of them)
  meshvertices   the same, a triangle mesh of 200,000 vertices
  meshpatches    the same, a Coons patch mesh of 50,000 patches
  luminosity     full-page fills under the luminosity blend mode, light
                 and dark in turn over a saturated backdrop, so that every
                 pixel's colour is brought back into range (the dearest
                 path of the non-separable modes)
  hue            the same under the hue blend mode, which also sets each
                 pixel's saturation (as saturation does; colour takes
                 about as long)

  bench/budgetkinds.py [-size WxH] OUTDIR [NAME...]
      -size: every kind built on the letter page is written on a page of
      W x H points instead, its content scaled to fill it (standardfonts,
      whose work is loading fonts, keeps the letter page).
  fonts          one glyph in each of 10,000 distinct fonts that are not
                 embedded (each looked up and a stand-in loaded)
  standardfonts  10,000 dictionaries of standard fonts in alternating
                 object streams, one glyph in each
  sharedprogram  one embedded CFF program whose glyph is a star of 30,000
                 points, named by 129 font dictionaries shown in turn over
                 and over (more than the font cache holds): each opened as
                 a face of its own, whose glyph slot the glyph engine grows
                 to the glyph's points a few at a time
  failingprograms  60 distinct embedded Type 1 programs, each whose glyph
                 of 11,000 curves is more than the glyph engine's outline
                 holds, shown once each: each fails after growing its
                 face's glyph slot to the outline's limit
  failingglyphs  12 embedded Type 1 programs of 190 glyphs each, every glyph
                 a few bytes calling a subroutine of 100 curves 110 times
                 (more points than an outline holds), shown once each: each
                 load runs the glyph to the limit and fails, with hinting
                 and without
  type3curves    Type 3 glyphs whose d0 procedures fill 2,000 curves, shown
                 at 3,000 pt
  shearedglyphs  glyphs of 2,000 pt under a shear, filled from outlines
  thinshear      glyphs of 2,000 pt squeezed thin and sheared, each bitmap
                 too wide for the glyph cache and rendered at every use
  dashedglyphs   Helvetica glyphs of 2,500 pt stroked with a 0.1 pt line
                 under a [0.3 0.2] dash, 100 to a save that ends in a fill
                 of the page (most of each glyph's dash pieces off it)
  dashedclipglyphs
                 the same in render mode 5 (stroked and clipped to)
  bigdashedglyphs
                 the stroked glyphs on a 2,500-point page, each drawn whole
  thinloops      a form filling 1,000 thin rectangles in a small square,
                 drawn over and over (a clip and a fill of 5,000 points at
                 each run)
  offclipstrokes strokes 2 points wide of 60 curves each, miter-joined, just
                 below the page: within the stroke's reach of the clip, so
                 each outline is built before the fill finds it outside
  offclipdashes  the same under a [0.3 0.2] dash
  squeezedglyphs a glyph of 20,000 points squeezed flat, rendered at a new
                 size at each show into a bitmap some 400 pixels wide and
                 a few high
  clippingtext   text objects each clipping to 750 small glyphs of 1,150
                 points
  outsidepatterns fills of a fine pattern, each of a small square outside
                 the clip: each paint's set-up, and nothing drawn
  type3masks     Type 3 glyphs whose procedures paint a 256 x 256 image
                 mask, shown at 3,000 pt
  type3maskturned the same glyphs turned a little (each pixel's cell of the
                 scaled mask looked up)
  dashwalk       a form stroking rings of four curves 40,000 points across
                 around the page under a fine dash of 20 entries, drawn
                 over and over: each curve flattened into a thousand
                 pieces, every one beyond the page, along which the dash
                 is walked and nothing drawn
  hugedashes     a form stroking a path of 200 curves across the page,
                 0.6 points wide with round joins under an [8 0.3] dash,
                 drawn over and over: each stroke's outline is over a
                 million points (a quad and a join's circle for each of
                 its flattened pieces), all of it on the page
  turnedimages   a small 1-bit Lab image turned a little and stretched over
                 the page, over and over (each pixel's cell of the scaled
                 image looked up and its colour read)
  thinfills      fills one point wide, the page's height, anywhere on it:
                 each all rows, four sample rows a device row made, set
                 and read back
  hairlinecurves paths of 35 short curves stroked 0 wide in a form drawn
                 over and over (the generator's seed 1592): each curve
                 halved into pieces of a few pixels, each piece stepped on
                 its own
  dashedrects    rectangles of every size stroked 2 points wide under a
                 dash of long and short entries, round caps, in a form
                 drawn over and over (the generator's seed 1229): the
                 dashes' small outlines are nearly all rows
  thindashes     closed paths of 3 to 12 curves whose control points
                 reach far past the page, stroked 0.21 points wide with
                 round caps under a dash of one entry, in a form drawn over
                 and over (the generator's seed 2819): each outline is
                 thousands of small loops scattered over the page, its rows
                 dozens of crossings in no order and of spans apart
  bigthindashes  the same on a page of 2,000 points, its strokes as thin
                 (written on that page whatever -size says)
  narrowfaintfills a page of 171 x 972 points filled over and over at an
                 opacity of 0.03 (the generator's seed 5149): its alpha
                 stops short of 255, and its rows are too short for blend
                 tables of their own (written on that page whatever -size
                 says)
  lowbitimages   a grey image of 2 bits a sample, 1,275 x 1,650 (the page
                 at 150 dpi), stretched over the page, over and over: each
                 sample unpacked to a byte, converted and resampled (four
                 samples a byte)
  cmykimages     a CMYK image of 4,548 x 925 drawn a few points square,
                 over and over (the generator's seed 13217): each pixel
                 of each use converted to RGB, sixteen corners weighed

  bench/budgetkinds.py OUTDIR [NAME...]
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostilepages import (_form_pdf, _rect, ellipse, flate, lcg, nestedsortclips, real_map,  # noqa: E402
                          stream, zigzag)
import costlyfound  # noqa: E402
import hostilepages  # noqa: E402
from pdfobjects import pdf_bytes  # noqa: E402

LETTER = b"0 0 612 792"
FULL = b"0 0 612 792 re f"


# The page size in points the letter page's content is scaled to (-size),
# or None for the letter page itself.
SIZE = None


def page(contents, resources=b"<< >>", extra=()):
    media = LETTER
    if SIZE:
        w, h = SIZE
        media = b"0 0 %d %d" % (w, h)
        contents = b"%.6f 0 0 %.6f 0 0 cm\n" % (w / 612, h / 792) + contents
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [" + media + b"] /Resources " + resources +
        b" /Contents 4 0 R >>",
        flate(b"", contents),
    ] + list(extra)
    return pdf_bytes(objects)


def rings(count, step):
    out = []
    for k in range(count):
        outer, inner = 400 - step * k, 400 - step * k - step * 0.6
        out.append(b"%.2f .5 1 rg " % (k / count) + ellipse(306, 396, outer, outer * 1.1) +
                   ellipse(306, 396, inner, inner * 1.1) + b"f*\n")
    return b"".join(out)


GROUP = b"/Type /XObject /Subtype /Form /BBox [" + LETTER + b"] /Group << /S /Transparency"


def k_operators():
    return page(b"q 1 w Q\n" * 24000000)


def k_forms():
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 1 re f")
    return page(b"/F Do\n" * 2000000, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_fills():
    return page((b"1 0 0 rg " + FULL + b" 0 0 1 rg " + FULL + b"\n") * 200000)


def k_smallfills():
    r = lcg(1)
    return page(b"".join(b"%d %d 3 2 re f\n" % (next(r) % 600, next(r) % 780)
                         for _ in range(3000000)))


def _specks(each, count=3000000):
    r = lcg(5)
    return b"".join(each % (next(r) % 600, next(r) % 780) for _ in range(count))


def k_specks():
    # Fills of less than a pixel: all set-up but the row or two they scan.
    return page(_specks(b"0.3 0.5 0.7 rg %d %d 0.4 0.3 re f\n"))


def k_statespecks():
    # The generator's seed 2529: each speck in a save of its own under a
    # graphics state dictionary that sets a blend mode.
    return page(_specks(b"q /G gs 0.3 0.5 0.7 rg %d %d 0.4 0.3 re f Q\n"),
                b"<< /ExtGState << /G << /BM /Luminosity >> >> >>")


def k_hollowfills():
    return page((b"0 0 1 rg 0 0 612 792 re 2 2 608 788 re f*\n") * 200000)


def k_rings():
    return page(b"/A gs\n" + rings(60, 6) * 3000,
                b"<< /ExtGState << /A << /ca .5 >> >> >>")


def k_translucent():
    return page(b"/A gs\n" + (b"1 0 0 rg " + FULL + b"\n") * 100000,
                b"<< /ExtGState << /A << /ca .5 >> >> >>")


def k_faintfills():
    return page(b"/A gs\n" + (b"0 0 1 rg " + FULL + b"\n") * 100000,
                b"<< /ExtGState << /A << /ca .01 >> >> >>")


def k_faintsmallfills():
    r = lcg(9)
    parts = [b"/A gs 0 0 1 rg\n"]
    for _ in range(100000):
        parts.append(b"%d %d 30 30 re f\n" % (next(r) % 600, next(r) % 780))
    return page(b"".join(parts), b"<< /ExtGState << /A << /ca .01 >> >> >>")


def k_graymaskfills():
    mask = flate(GROUP + b" /I true /CS /DeviceGray >> /Resources << /ExtGState << /A << /ca .75 >> >> >>",
                 b"/A gs .5 g\n" + (FULL + b"\n") * 100000)
    return page(b"/M gs 1 0 0 rg " + FULL + b"\n",
                b"<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", [mask])


def k_strokes():
    # The heavy real map's polylines, five times as many: enough to spend a
    # whole budget now that a thin stroke's crossings are charged once.
    return real_map(2500000)


def k_widestrokes():
    r = lcg(3)
    parts = [b"40 w 1 J 1 j 0 0 1 RG\n"]
    for _ in range(200000):
        parts.append(b"%d %d m %d %d l %d %d l S\n" % (next(r) % 612, next(r) % 792, next(r) % 612,
                                                      next(r) % 792, next(r) % 612, next(r) % 792))
    return page(b"".join(parts))


def k_hairlines():
    r = lcg(4)
    return page(b"0 w\n" + b"".join(b"%d 0 m %d 792 l S\n" % (next(r) % 612, next(r) % 612)
                                    for _ in range(3000000)))


def k_curves():
    one = b" ".join(b"0 %d m 200 %d 400 %d 612 %d c 400 %d 200 %d 0 %d c h" % (
        y, y + 300, y - 300, y, y + 5, y + 5, y + 5) for y in range(10, 780, 10)) + b" f\n"
    return page(b"0 0 1 rg\n" + one * 30000)


def _random_zigzag(seed, pieces):
    r = lcg(seed)
    return (b"0 0 m " + b" ".join(b"%.2f %d l" % (612.0 * i / pieces, next(r) % 792)
                                  for i in range(1, pieces + 1)) + b" h f\n")


def k_widerows():
    # Rows of hundreds of crossings in no order, spread over the page's
    # width (the generator's seeds 229 and 290): each row is counted into
    # its columns a byte at a time.
    return page(b"0 0 1 rg\n" + _random_zigzag(11, 2000) * 2000)


def k_shortrows():
    # Rows of a few dozen crossings in no order, sorted by comparison.
    return page(b"0 0 1 rg\n" + _random_zigzag(13, 120) * 40000)


def k_clips():
    clip = b"q " + zigzag(2000, 2, 608) + b" W n 0 0 1 rg 300 400 4 4 re f Q\n"
    return page(clip * 20000)


def k_clipwalks():
    r = lcg(5)
    fills = b"".join(b"%d %d 6 6 re f\n" % (next(r) % 600, next(r) % 780) for _ in range(2000000))
    return page(zigzag(2000, 2, 608) + b" W n 0 0 1 rg\n" + fills)


def k_denseclip():
    # The generator's seed 1027: a clip's rows grow by a few hundred
    # crossings each down the page, each made again at every fill.
    r = lcg(7)
    pts = [b"2 2 m"]
    for i in range(1, 60001):
        pts.append(b"%.4f %d l" % (2 + 606 * i / 60000, 2 + next(r) % 788 if i % 2 else 2))
    return page(b" ".join(pts) + b" h W n\n" + (b"1 0 0 rg " + FULL + b" 0 0 1 rg " + FULL + b"\n") * 2000)


def k_wildclips():
    # Ten such paths (bench/costlyfound.py's wildclips), over and over.
    paths = costlyfound._wild_paths(10)
    return page(b"".join(b"q " + p + b"W n 0 0 1 rg 300 390 10 10 re f Q\n" for p in paths) * 2000)


def k_glyphs():
    line = b"(The quick brown fox jumps over the lazy dog 0123456789) Tj 0 -11 Td\n"
    return page(b"BT /F1 10 Tf 20 780 Td\n" + line * 1000000 + b"ET",
                b"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")


def composite_program_page(text, make_show):
    # A TrueType program whose composites nest nine deep, six parts at each
    # level, over a glyph of five points (codes B to J; A the glyph), its
    # text shown by make_show(random, text) 200,000 times.
    import random
    from fontprograms import truetype_program
    leaf = [[(500 + int(400 * math.cos(2 * math.pi * k / 5)),
              500 + int(400 * math.sin(2 * math.pi * k / 5))) for k in range(5)]]
    composites, prev = {}, "A"
    for k in range(9):
        composites["c%d" % k] = [(prev, 10 * j, 5 * j) for j in range(6)]
        prev = "c%d" % k
    program = truetype_program("QvxComposites", {"A": leaf}, composites)
    font = (b"<< /Type /Font /Subtype /TrueType /BaseFont /QvxComposites /FirstChar 65 "
            b"/LastChar 74 /Widths [" + b" 1000" * 10 + b"] /FontDescriptor 6 0 R >>")
    descriptor = (b"<< /Type /FontDescriptor /FontName /QvxComposites /Flags 32 "
                  b"/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -100 "
                  b"/CapHeight 700 /StemV 80 /FontFile2 7 0 R >>")
    r = random.Random(18476)
    shows = b"".join(make_show(r, text) for _ in range(200000))
    return page(shows, b"<< /Font << /F1 5 0 R >> >>",
                [font, descriptor, stream(b"/Length1 %d" % len(program), program)])


def k_compositeglyphs():
    # The generator's seed 18476: the five deepest composites, filled and
    # stroked at a new size at every show, twenty times as tall as wide.
    # They gather more points than an outline holds.
    return composite_program_page(b"FGHIJ", lambda r, text: (
        b"BT 2 Tr /F1 %.2f Tf 1 0 0 20 %d %d Tm (%s) Tj ET\n"
        % (r.uniform(400, 1000), r.randrange(0, 500), r.randrange(0, 700), text)))


def k_compositeparts():
    # The deepest composite that loads (1,554 parts at four levels over
    # 6,480 points), filled a few pixels tall at a new size at every show:
    # each load walks its parts.
    return composite_program_page(b"E", lambda r, text: (
        b"BT /F1 %.3f Tf 1 0 0 1 %d %d Tm (%s) Tj ET\n"
        % (r.uniform(1, 4), r.randrange(0, 580), r.randrange(0, 760), text)))


def k_images():
    pixels = bytes((x * 16) & 255 for x in range(16 * 16 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    return page(b"q 612 0 0 792 0 0 cm /I Do Q\n" * 200000, b"<< /XObject << /I 5 0 R >> >>",
                [image])


def k_progressivejpeg():
    # The generator's seed 9017: a noisy colour picture of 1,013 x 1,819 in a
    # progressive JPEG (the usual ten scans), drawn small 30,000 times.
    import io
    from PIL import Image
    w, h = 1013, 1819
    r = lcg(9)
    rows = []
    for y in range(h):
        rows.append(bytes(min(255, max(0, (x * 255 // w if c == 0 else y * 255 // h if c == 1 else
                                           (x + y) * 255 // (w + h)) + (next(r) >> 8) % 80 - 40))
                          for x in range(w) for c in range(3)))
    buf = io.BytesIO()
    Image.frombytes("RGB", (w, h), b"".join(rows)).save(buf, "JPEG", quality=75, progressive=True)
    data = buf.getvalue()
    image = hostilepages.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                                b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"
                                % (w, h), data)
    draws = []
    for _ in range(30000):
        a, b, x, y = (next(r) % 36 + 5, next(r) % 36 + 5, next(r) % 570, next(r) % 750)
        draws.append(b"q %d 0 0 %d %d %d cm /I Do Q\n" % (a, b, x, y))
    return page(b"".join(draws), b"<< /XObject << /I 5 0 R >> >>", [image])


def k_imagedecode():
    r = lcg(6)
    extra, names, draws = [], [], []
    for i in range(600):
        pixels = bytes(next(r) & 255 for _ in range(256 * 3)) * 256
        extra.append(flate(b"/Type /XObject /Subtype /Image /Width 256 /Height 256 "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels))
        names.append(b"/I%d %d 0 R" % (i, 5 + i))
    for k in range(200):
        for i in range(600):
            draws.append(b"q 20 0 0 20 %d %d cm /I%d Do Q\n" % (5 + (i % 30) * 20, 5 + (i // 30) * 30, i))
    return page(b"".join(draws), b"<< /XObject << " + b" ".join(names) + b" >> >>", extra)


def k_shadings():
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] "
             b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
             b"/Extend [true true] >>")
    return page(b"/S sh\n" * 200000, b"<< /Shading << /S " + axial + b" >> >>")


def k_clippedshadings():
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 612 792] "
             b"/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N .33 >> "
             b"/Extend [true true] >>")
    return page(b"q 100 100 2 2 re W n /S sh Q\n" * 200000, b"<< /Shading << /S " + axial + b" >> >>")


def k_radialpieces():
    # Circles that are not nested (their centres farther apart than their
    # radii differ) with a colour ramp across them: every ring runs along
    # both its circles; devices that do not paint shadings whole (text,
    # HTML's text, PostScript level 1) get them in pieces.
    radial = (b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [520 190 47 450 720 0] "
              b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>")
    return page(b"/S sh\n" * 200000, b"<< /Shading << /S " + radial + b" >> >>")


def k_groups():
    group = flate(GROUP + b" /CS /DeviceRGB >> /Resources << /ExtGState << /A << /ca .5 >> >> >>",
                  b"/A gs 1 0 0 rg " + FULL)
    return page(b"/G Do\n" * 200000, b"<< /XObject << /G 5 0 R >> >>", [group])


def k_knockout():
    group = flate(GROUP + b" /K true /CS /DeviceRGB >> "
                  b"/Resources << /ExtGState << /A << /ca .5 >> >> >>", b"/A gs\n" + rings(8, 40))
    return page(b"/G Do\n" * 200000, b"<< /XObject << /G 5 0 R >> >>", [group])


def k_softmasks():
    mask = flate(GROUP + b" /CS /DeviceRGB >>", b".5 g " + FULL)
    return page((b"q /M gs 1 0 0 rg " + FULL + b" Q\n") * 200000,
                b"<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", [mask])


def k_patterns():
    r = lcg(7)
    shapes = b"".join(b"%d %d %d %d re f\n" % (next(r) % 560, next(r) % 740, 10 + next(r) % 50,
                                               10 + next(r) % 50) for _ in range(20))
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                    b"/BBox [" + LETTER + b"] /XStep 612 /YStep 792 /Resources << >>",
                    b"0 0 1 rg " + shapes)
    return page(b"/Pattern cs /P scn\n" + (FULL + b"\n") * 100000,
                b"<< /Pattern << /P 5 0 R >> >>", [pattern])


def k_smallpatterns():
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                    b"/BBox [0 0 6 6] /XStep 6 /YStep 6 /Resources << >>",
                    b"0 0 0 RG .5 w 0 0 m 6 6 l S")
    return page(b"/Pattern cs /P scn\n" + (FULL + b"\n") * 100000,
                b"<< /Pattern << /P 5 0 R >> >>", [pattern])


def _patterned_fills(entries, cell, fills=100000):
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 " + entries +
                    b" /Resources << >>", cell)
    return page(b"/Pattern cs /P scn\n" + (FULL + b"\n") * fills,
                b"<< /Pattern << /P 5 0 R >> >>", [pattern])


def k_finepatterns():
    return _patterned_fills(b"/BBox [0 0 1.5 1.5] /XStep 1.5 /YStep 1.5",
                            b"0 0 0 RG .3 w 0 0 m 1.5 1.5 l S")


def k_fineturned():
    return _patterned_fills(b"/BBox [0 0 1.5 1.5] /XStep 1.5 /YStep 1.5 "
                            b"/Matrix [.866 .5 -.5 .866 0 0]", b"0 0 0 RG .3 w 0 0 m 1.5 1.5 l S")


def k_tinypatterns():
    # Three quarters of each cell painted: the page is filled at an opacity
    # of 0.75 each time.
    return _patterned_fills(b"/BBox [0 0 .001 .001] /XStep .001 /YStep .001",
                            b"0 0 1 rg 0 0 .001 .00075 re f")


def k_emptytiles():
    return _patterned_fills(b"/BBox [0 0 .6 .6] /XStep .6 /YStep .6", b"0 0 0 rg 5 5 1 1 re f")


def k_patternstrokes():
    # The generator's seed 2835: long curves stroked with a pattern whose
    # cells are finer than the pixels. Each stroke's outline is set as a
    # clip, and the pattern's average painted over the stroke's box
    # through it, once.
    r = lcg(3)
    strokes = []
    for _ in range(20000):
        curve = b"%d %d m" % (next(r) % 612, next(r) % 792)
        for _ in range(5):
            curve += b" %d %d %d %d %d %d c" % (next(r) % 2000 - 700, next(r) % 2200 - 700,
                                                next(r) % 2000 - 700, next(r) % 2200 - 700,
                                                next(r) % 612, next(r) % 792)
        strokes.append(curve + b" h S\n")
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                    b"/BBox [0 0 .001 .001] /XStep .001 /YStep .001 /Resources << >>",
                    b"0 0 1 rg 0 0 .001 .00075 re f")
    return page(b"/Pattern CS /P SCN .86 w\n" + b"".join(strokes),
                b"<< /Pattern << /P 5 0 R >> >>", [pattern])


def k_overlappingcells():
    # The generator's seed 8037: a pattern's cell of thin curves, its box
    # twelve steps tall and four wide, so that every pixel is composited
    # from some forty tiles each fill.
    r = lcg(11)
    curves = b"".join(b"%d %d m %d %d %d %d %d %d c S\n" % tuple(
        next(r) % 56 if i % 2 == 0 else next(r) % 170 for i in range(8)) for _ in range(150))
    return _patterned_fills(b"/BBox [0 0 56 170] /XStep 14 /YStep 14",
                            b"0 0 .5 RG .012 w 1 J [4 2 9 3] 0 d " + curves)


def k_appearances():
    # 2,000 widgets under one parent field whose multiline value is 256 KiB
    # of words: each appearance lays the whole value out again.
    count, size = 2000, 1 << 18
    value = (b"word " * (size // 5 + 1))[:size]
    kids = b" ".join(b"%d 0 R" % (6 + i) for i in range(count))
    parent = (b"<< /FT /Tx /Ff 4096 /T (p) /DA (/F1 10 Tf 0 g) /V (" + value + b") /Kids [" +
              kids + b"] >>")
    widgets = [b"<< /Type /Annot /Subtype /Widget /F 4 /Parent 5 0 R %s /P 3 0 R >>" % _rect(i)
               for i in range(count)]
    return _form_pdf(b"[" + kids + b"]", b"[5 0 R]", [parent] + widgets)


def k_pssetup():
    # 2,000 Type 3 fonts of 256 one-operator glyph procedures, one glyph of
    # each shown: the set-up writes every procedure of every font.
    fonts, glyphs = 2000, 256
    proc = flate(b"", b"0 0 d0\n")
    names = b" ".join(b"/g%d" % i for i in range(glyphs))
    procs = b" ".join(b"/g%d 5 0 R" % i for i in range(glyphs))
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [.001 0 0 .001 0 0] "
            b"/CharProcs << " + procs + b" >> /Encoding << /Differences [0 " + names + b"] >> "
            b"/FirstChar 0 /LastChar %d /Widths [%s] >>" % (glyphs - 1, b"500 " * glyphs))
    refs = b" ".join(b"/T%d %d 0 R" % (i, 6 + i) for i in range(fonts))
    text = b"".join(b"/T%d 12 Tf <00> Tj\n" % i for i in range(fonts))
    return page(b"BT 50 400 Td\n" + text + b"ET", b"<< /Font << " + refs + b" >> >>",
                [proc] + [font] * fonts)


def k_psforms():
    # 300,000 distinct small forms, each drawn once.
    forms = 300000
    extra = [stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 1 re f")
             for _ in range(forms)]
    names = b" ".join(b"/X%d %d 0 R" % (i, 5 + i) for i in range(forms))
    return page(b"".join(b"/X%d Do\n" % i for i in range(forms)),
                b"<< /XObject << " + names + b" >> >>", extra)


def k_nestedclips():
    return nestedsortclips()


def k_zigzagnest():
    # 100 nested saves, each intersecting a new 2,000-piece zigzag across
    # the page, then one fill of the page, over and over.
    nest = b"".join(b"q " + zigzag(2000, 2 + k * 0.5, 610 - k * 0.5, k) + b" W n\n" for k in range(100))
    return page((nest + b"0 0 1 rg " + FULL + b"\n" + b"Q" * 100 + b"\n") * 100)


def keptclip(nested):
    # One clip of a 200,000-piece path kept while fills of the page are
    # made under 100 nested saves, or a save of their own each.
    if nested:
        draws = (b"q " * 100 + b"0 0 1 rg " + FULL + b" Q" * 100 + b"\n") * 2000
    else:
        draws = (b"q 0 0 1 rg " + FULL + b" Q\n") * 20000
    clip = b"10 10 m " + b"".join(b"%d %d l " % (10 + i % 590, 10 + (i * 7) % 770) for i in range(200000))
    return page(clip + b"h W n\n" + draws)


def k_psshadingfunctions():
    # 1,001 operators whose colours vary along the axis, so that the check
    # takes every colour it asks for.
    function = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                      b"{ " + b"dup pop " * 500 + b"dup 1 exch sub 0.5 }")
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function 5 0 R "
             b"/Extend [true true] >>")
    uses = b"".join(b"q %d %d 5 5 re W n /S sh Q\n" % (i % 100 * 6, i // 100 % 110 * 7)
                    for i in range(40000))
    return page(uses, b"<< /Shading << /S " + axial + b" >> >>", [function])


def _pattern_uses(shading, uses, extra=()):
    # A shading pattern set over and over: each use parses the pattern's
    # shading again (its functions and its mesh data), and paints nothing.
    return page(b"/Pattern cs\n" + b"/P scn\n" * uses,
                b"<< /Pattern << /P << /PatternType 2 /Shading " + shading + b" >> >> >>",
                list(extra))


def _distinct_function_uses(shading, function, count, uses):
    # Shading patterns P0 .. P(count - 1) set in turn over and over, the
    # shading of each (shading % number) naming a function object of its
    # own (objects 5 on): the document keeps the functions it has parsed,
    # up to its memory, so that each use parses its function only when the
    # functions in turn are more than it keeps.
    patterns = b"".join(b"/P%d << /PatternType 2 /Shading %s >> " % (k, shading % (5 + k))
                        for k in range(count))
    content = b"/Pattern cs\n" + b"".join(b"/P%d scn\n" % (i % count) for i in range(uses))
    return page(content, b"<< /Pattern << " + patterns + b">> >>", [function] * count)


def k_calcparse():
    # Calculator programs of 100,000 operators (400 KB of text).
    function = flate(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                     b"{ " + b"dup pop " * 50000 + b"dup 1 exch sub 0.5 }")
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function %d 0 R "
             b"/Extend [true true] >>")
    return _distinct_function_uses(axial, function, 500, 20000)


def k_functionobjects():
    # A stitching function of 4,000 subfunctions (one exponential function
    # named again and again), written in the shading.
    function = (b"<< /FunctionType 3 /Domain [0 1] /Functions [" + b"5 0 R " * 4000 +
                b"] /Bounds [" + b" ".join(b"%.6f" % ((i + 1) / 4000) for i in range(3999)) +
                b"] /Encode [" + b"0 1 " * 4000 + b"] >>")
    exponential = b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 .5 0] /N 1 >>"
    axial = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function " +
             function + b" /Extend [true true] >>")
    return _pattern_uses(axial, 200000, [exponential])


def k_functionsamples():
    # Sampled functions of 2,048 x 2,048 samples of one output.
    function = flate(b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2048 2048] "
                     b"/BitsPerSample 8", bytes((i * 7) & 255 for i in range(2048 * 2048)))
    shading = b"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Function %d 0 R >>"
    return _distinct_function_uses(shading, function, 30, 20000)


def k_meshvertices():
    # A free-form triangle mesh of 200,000 vertices (8-bit flags, 16-bit
    # coordinates, 8-bit colours), its data read at each use.
    vertices = bytearray()
    for i in range(200000):
        vertices += bytes([0 if i < 3 else 1]) + struct.pack(">HH", i * 7 & 0xffff, i * 13 & 0xffff) + \
            bytes([i & 255, i * 3 & 255, i * 5 & 255])
    mesh = flate(b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                 b"/BitsPerFlag 8 /Decode [0 612 0 792 0 1 0 1 0 1]", bytes(vertices))
    return _pattern_uses(b"5 0 R", 20000, [mesh])


def k_meshpatches():
    # A Coons patch mesh of 50,000 patches, each with all its points and
    # colours, read at each use.
    data = bytearray()
    for i in range(50000):
        data += bytes([0]) + b"".join(struct.pack(">HH", (i * 7 + k * 911) & 0xffff, (i * 13 + k * 577) & 0xffff)
                                     for k in range(12)) + bytes((i * (k + 1)) & 255 for k in range(12))
    mesh = flate(b"/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                 b"/BitsPerFlag 8 /Decode [0 612 0 792 0 1 0 1 0 1]", bytes(data))
    return _pattern_uses(b"5 0 R", 20000, [mesh])


def k_psimageredraws():
    pixels = bytes((x * 16) & 255 for x in range(48 * 48 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 48 /Height 48 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    return page(b"q 612 0 0 792 0 0 cm /I Do Q\n" * 600000, b"<< /XObject << /I 5 0 R >> >>",
                [image])


def k_psimagesmall():
    r = lcg(8)
    pixels = bytes(next(r) >> 8 & 255 for _ in range(600 * 600 * 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 600 /Height 600 "
                  b"/ColorSpace /DeviceRGB /BitsPerComponent 8", pixels)
    draws = b"".join(b"q 1 0 0 1 %d %d cm /I Do Q\n" % (i % 600, i // 600 % 780)
                     for i in range(20000))
    return page(draws, b"<< /XObject << /I 5 0 R >> >>", [image])


def k_psmaskedimages():
    r = lcg(5)
    pixels = bytes(next(r) >> 8 & 255 for _ in range(256 * 256))
    image = flate(b"/Type /XObject /Subtype /Image /Width 1024 /Height 256 "
                  b"/ColorSpace /DeviceGray /BitsPerComponent 2", pixels)
    group = flate(GROUP + b" >> /Resources << /XObject << /I 5 0 R >> >>",
                  b"612 0 0 792 0 0 cm /I Do\n")
    proc = flate(b"", b"0 0 d0\n" + b"q /M gs 0 0 1 1 re f Q\n" * 200000)
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            b"/FontMatrix [.001 0 0 .001 0 0] /CharProcs << /g 7 0 R >> "
            b"/Encoding << /Differences [65 /g] >> /FirstChar 65 /LastChar 65 /Widths [1000] "
            b"/Resources << /ExtGState << /M << /SMask << /Type /Mask /S /Alpha /G 6 0 R >> >> >> "
            b"/XObject << /I 5 0 R >> >> >>")
    return page(b"BT /T 12 Tf 100 100 Td (A) Tj ET\n", b"<< /Font << /T 8 0 R >> >>",
                [image, group, proc, font])


def k_psmutedimages():
    r = lcg(12)
    w, h = 112, 466
    samples = bytes(next(r) >> 8 & 255 for _ in range(w * h * 3))
    coded = b"".join(bytes([127]) + samples[i:i + 128] for i in range(0, len(samples), 128))
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 "
                   b"/ColorSpace [/DeviceN [/A /B /C] /DeviceRGB 7 0 R] /Filter /RunLengthDecode"
                   % (w, h), coded + b"\x80")
    group = flate(GROUP + b" >> /Resources << /XObject << /I 5 0 R >> >>",
                  b"612 0 0 792 0 0 cm /I Do\n")
    tint = stream(b"/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]",
                  b"{ 1 exch sub 3 1 roll 1 exch sub 3 1 roll 1 exch sub 3 1 roll }")
    fills = b"".join(b"q /M gs %d %d 2 2 re f Q\n" % (next(r) % 600, next(r) % 780)
                     for _ in range(200000))
    return page(fills, b"<< /ExtGState << /M << /SMask << /S /Alpha /G 6 0 R >> >> >> >>",
                [image, group, tint])


TYPE3_FONT = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [%s 0 0 %s 0 0] "
              b"/CharProcs << /a %d 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
              b"/LastChar 97 /Widths [1000]%s >>")


def k_pstype3text():
    # A Type 3 glyph (font U) that draws a form 200 times (10 uses of one
    # that draws it 20 times), the form showing 20,000 strings of two glyphs
    # of another Type 3 font (V, a glyph of curves) in text render mode 5
    # (stroke and clip) under a dash: the set-up writes the glyph, and in
    # it every string, four million of them.
    r = lcg(11)
    shows = b"".join(b"/V .5 Tf 1 0 .63 .06 %d %d Tm (aa) Tj\n" % (next(r) % 600, next(r) % 780)
                     for _ in range(20000))
    inner = flate(b"/Type /XObject /Subtype /Form /BBox [" + LETTER + b"] /Resources 10 0 R",
                  b"q 25 w [3 2] 0 d BT 5 Tr 100 Tz\n" + shows + b"ET Q\n")
    outer = flate(b"/Type /XObject /Subtype /Form /BBox [" + LETTER + b"] /Resources 10 0 R",
                  b"q /X Do Q\n" * 20)
    glyph_u = flate(b"", b"0 0 d0\n" + b"q /Y Do Q\n" * 10)
    glyph_v = flate(b"", b"0 0 d0 100 100 m 900 200 200 900 800 800 c 50 700 l h f\n")
    resources = (b"<< /Font << /U 8 0 R /V 9 0 R >> /XObject << /X 5 0 R /Y 6 0 R >> >>")
    return page(b"BT /U 12 Tf 100 100 Td (a) Tj ET\n", b"10 0 R",
                [inner, outer, glyph_u, TYPE3_FONT % (b".001", b".001", 7, b""),
                 TYPE3_FONT % (b".0254", b".0254", 11, b""), resources, glyph_v])


def k_pstype3uses(fonts=30000):
    # A chain of Type 3 fonts of one glyph each, the glyph of each showing
    # text in the font before it (named in resources of its own, so that
    # each glyph makes one font). For each, the PostScript output checks
    # that the font shown cannot lead back to the font being written,
    # walking the whole chain below it: font k walks k fonts.
    extra, names = [], []
    for k in range(fonts):
        own = b" /Resources << /Font << /P %d 0 R >> >>" % (3 + 2 * k) if k else b""
        extra.append(TYPE3_FONT % (b".001", b".001", 6 + 2 * k, own))
        extra.append(flate(b"", b"0 0 d0 " + (b"BT /P 1 Tf (a) Tj ET " if k else b"") +
                           b"0 0 10 10 re f\n"))
        names.append(b"/T%d %d 0 R" % (k, 5 + 2 * k))
    return page(b"BT /T0 12 Tf 100 100 Td (a) Tj ET\n",
                b"<< /Font << " + b" ".join(names) + b" >> >>", extra)


def k_psfontprograms(programs=150, glyphbytes=1400000):
    # The encrypted part is the same in every program (the name is in the
    # clear text): worked out once.
    def encrypted(parts):
        # parts: (bytes, False) as plaintext, (count, True) as that many
        # cipher bytes "A" whatever they decrypt to.
        r, out = 55665, bytearray()
        for part, fixed in parts:
            if fixed:
                c = 0x41
                for _ in range(part):
                    out.append(c)
                    r = ((c + r) * 52845 + 22719) & 0xFFFF
                continue
            for b in part:
                c = b ^ (r >> 8)
                r = ((c + r) * 52845 + 22719) & 0xFFFF
                out.append(c)
        return bytes(out)
    notdef = hostilepages._t1crypt(hostilepages._t1num(0) + hostilepages._t1num(500) + b"\x0d\x0e", 4330)
    binary = encrypted([
        (bytes(4) + b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
         b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
         b"/BlueValues [] def\n/MinFeature{16 16} def\n/password 5839 def\n"
         b"2 index /CharStrings 2 dict dup begin\n/.notdef %d RD " % len(notdef) + notdef +
         b" ND\n/A %d RD " % glyphbytes, False),
        (glyphbytes, True),
        (b" ND\nend\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
         b"mark currentfile closefile\n", False)])
    trailer = b"0" * 512 + b"\ncleartomark\n"
    extra, refs, text = [], [], []
    for i in range(programs):
        name = b"QvxWrite%d" % i
        clear = (b"%!PS-AdobeFont-1.0: " + name + b" 001\n12 dict begin\n/FontName /" + name +
                 b" def\n/Encoding StandardEncoding def\n/PaintType 0 def\n/FontType 1 def\n"
                 b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n"
                 b"currentdict end\ncurrentfile eexec\n")
        base = 5 + 3 * i
        extra += hostilepages.type1_font_objects(name, base, flate(
            b"/Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(binary), len(trailer)),
            clear + binary + trailer))
        refs.append(b"/F%d %d 0 R" % (i, base))
        text.append(b"/F%d 12 Tf 1 0 0 1 %d %d Tm (A) Tj\n" % (i, 20 + i % 40 * 14, 20 + i // 40 * 14))
    return page(b"BT\n" + b"".join(text) + b"ET", b"<< /Font << " + b" ".join(refs) + b" >> >>", extra)


def offclipstrokes(dashed):
    curves = b" ".join(b"%d -6 %d -4 %d -6 c" % (5 + k * 10, 10 + k * 10, 15 + k * 10) for k in range(60))
    head = b"2 w 0 j 10 M " + (b"[0.3 0.2] 0 d" if dashed else b"") + b"\n"
    return page(head + (b"0 -5 m " + curves + b" S\n") * (20000 if dashed else 200000))


def k_dashwalk():
    # Rings of curves around the page, each ring 10 points farther out: the
    # path's box holds the page, so the stroke is neither skipped nor left
    # solid, but no piece of it comes near the page.
    dash = b" ".join(b"%.1f" % (1.5 + 0.1 * k) for k in range(20))
    rings = []
    for k in range(8):
        a, b = 20000 + 10 * k, 40000 + 10 * k
        rings.append(b"%d %d m %d %d %d %d %d %d c %d %d %d %d %d %d c "
                     b"%d %d %d %d %d %d c %d %d %d %d %d %d c h" %
                     (-a, -a, 0, -b, 0, -b, a, -a, b, 0, b, 0, a, a,
                      0, b, 0, b, -a, a, -b, 0, -b, 0, -a, -a))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [-50000 -50000 50000 50000]",
                 b"0.5 w 0 J 1 j [" + dash + b"] 0 d\n" + b"\n".join(rings) + b" S")
    return page(b"/F Do\n" * 20000, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_hugedashes():
    curves = b" ".join(b"%d %d %d %d %d %d c" % ((k * 97) % 612, 792 - (k * 31) % 792, (k * 13) % 612,
                                                  (k * 71) % 792, (k * 37) % 560 + 26, (k * 53) % 740 + 26)
                       for k in range(200))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                 b"0.6 w 1 j 0 J [8 0.3] 0 d\n30 30 m " + curves + b" S")
    return page(b"/F Do\n" * 2000, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_thinfills():
    r = lcg(5)
    return page(b"".join(b"%d 0 1 792 re f\n" % (next(r) % 600) for _ in range(200000)))


def k_hairlinecurves():
    r = lcg(9)

    def path():
        x, y = next(r) % 580, next(r) % 760
        return b" ".join([b"%d %d m" % (x, y)] + [
            b"%d %d %d %d %d %d c" % tuple(v + next(r) % 26 for v in (x, y, x, y, x, y))
            for _ in range(35)]) + b" S\n"
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                 b"0 w\n" + b"".join(path() for _ in range(3000)))
    return page(b"/F Do\n" * 3000, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_dashedrects():
    r = lcg(6)
    rects = b"".join(b"%d %d %d %d re S\n" % (next(r) % 560, next(r) % 740, 5 + next(r) % 400,
                                               5 + next(r) % 400 if k % 3 == 0 else 5 + next(r) % 20)
                     for k in range(4000))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                 b"2 w 1 J 2 j [4 2.4 37.8 164.3 82.7 16.4 45.6 6.7 8.3] 53.7 d\n" + rects)
    return page(b"/F Do\n" * 3000, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_thindashes(media=(612, 792), paths=500, uses=40):
    # Closed paths of 3 to 12 curves from points on the page, whose control
    # points reach far past it (the generator's seed 2819), stroked 0.21
    # points wide with round caps under a dash of one entry, in a form drawn
    # over and over. Each stroke's outline is thousands of dashes, each its
    # own small loop of a quad and two caps, scattered over the whole page:
    # its rows hold dozens of crossings in no order, and its edge pixels lie
    # rows and columns apart.
    r = lcg(11)
    w, h = media

    def at(lo, hi, size):
        return lo * size + next(r) % 10000 / 10000 * (hi - lo) * size

    def path():
        head = b"%.2f %.2f m" % (at(0, 1, w), at(0, 1, h))
        curves = [b"%.1f %.1f %.1f %.1f %.1f %.1f c" % (at(-0.8, 2, w), at(-0.8, 2, h), at(-0.8, 2, w),
                                                         at(-0.8, 2, h), at(0, 1, w), at(0, 1, h))
                  for _ in range(3 + next(r) % 10)]
        return b" ".join([head] + curves) + b" h S\n"
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d]" % media,
                 b"0.208 w 1 J 0 j [2.7793] 46.56 d\n" + b"".join(path() for _ in range(paths)))
    if media == (612, 792):
        return page(b"/F Do\n" * uses, b"<< /XObject << /F 5 0 R >> >>", [form])
    # Written on its own page size whatever -size says: the stroke's width
    # and dash stay as they are, where scaling the letter page's would widen
    # them.
    return pdf_bytes([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources "
        b"<< /XObject << /F 5 0 R >> >> /Contents 4 0 R >>" % media,
        flate(b"", b"/F Do\n" * uses), form])


def star_font_objects(name, points, curves=False):
    """A CFF program named `name` with one glyph, "A" (a star of `points`
    points zigzagging between two circles, or, with curves, a band of
    points / 3 curves zigzagging up and down, a piece each when drawn
    small), with its descriptor (the program object 5) and a font of it
    (the descriptor object 6)."""
    from fontprograms import cff_program
    if curves:
        ops = [100, 100, "rmoveto"]
        for i in range(points // 3):
            step = 2 if i < points // 6 else -2
            ops += [step // 2, 400, 0, -400, step // 2 + step, 0, "rrcurveto"]
        cff = cff_program(name, {}, glyph_programs={"A": ops + ["endchar"]})
    else:
        star = [(int(500 + (450 if i % 2 else 200) * math.cos(2 * math.pi * i / points)),
                 int(500 + (450 if i % 2 else 200) * math.sin(2 * math.pi * i / points)))
                for i in range(points)]
        cff = cff_program(name, {"A": [star]})
    program = flate(b"/Subtype /Type1C", cff)
    desc = (b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 /FontFile3 5 0 R >>"
            % name.encode())
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 65 /LastChar 65 "
            b"/Widths [1000] /FontDescriptor 6 0 R >>" % name.encode())
    return program, desc, font


def k_sharedprogram(points=30000, fonts=129):
    program, desc, font = star_font_objects("QvxShared", points)
    refs = b" ".join(b"/E%d %d 0 R" % (i, 7 + i) for i in range(fonts))
    text = b"".join(b"/E%d %d Tf %d %d Td (A) Tj\n" % (i, 4 + i % 40, i % 7 - 3, i % 5 - 2)
                    for i in range(fonts))
    return page(b"BT 200 300 Td\n" + text * 400 + b"ET", b"<< /Font << " + refs + b" >> >>",
                [program, desc] + [font] * fonts)


def _star_program_page(points, contents, curves=False):
    """A page of `contents` whose font /E0 is star_font_objects' program."""
    return page(contents, b"<< /Font << /E0 7 0 R >> >>",
                list(star_font_objects("QvxStar", points, curves)))


def k_squeezedglyphs():
    # The generator's seed 25301: a glyph of 20,000 points squeezed 120
    # times flatter than wide, rendered at a new size at every show into a
    # bitmap some 400 pixels wide and a few high.
    return _star_program_page(20000, b"".join(
        b"BT /E0 %.2f Tf 6 0 0 .05 %d %d Tm (A) Tj ET\n" % (12 + i * .01, i % 5 * 20, 40 + i % 700)
        for i in range(3000)))


def k_clippingtext():
    # The generator's seed 24441: text objects each clipping to 750 small
    # glyphs of 1,150 points (curves, a piece each), the clip given back
    # after each.
    r = lcg(7)
    shows = b"".join(b"1 0 0 1 %d %d Tm (A) Tj\n" % (next(r) % 560, next(r) % 740) for _ in range(750))
    return _star_program_page(1150, (b"q BT 7 Tr /E0 4 Tf\n" + shows + b"ET Q\n") * 200, curves=True)


def k_outsidepatterns():
    # The generator's seed 24194: fills of a pattern whose cells are a
    # thousandth of a point, each of a small square outside the clip (a
    # form of 10,000 of them, drawn 400 times): each sets up its paint
    # (a state frame, the clip to its square) and draws nothing.
    pattern = flate(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                    b"/BBox [0 0 .001 .001] /XStep .001 /YStep .001 /Resources << >>",
                    b"0 0 1 rg 0 0 .001 .00075 re f")
    squares = b"".join(b"%d %d 2 2 re f\n" % (100 + i % 400, 100 + i // 400 * 20) for i in range(10000))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", squares)
    return page(b"0 0 1 1 re W n /Pattern cs /P scn\n" + b"/Fm Do\n" * 400,
                b"<< /Pattern << /P 5 0 R >> /XObject << /Fm 6 0 R >> >>", [pattern, form])


def k_narrowfaintfills():
    # The generator's seed 5149 fills its narrow page with the average of
    # a pattern of cells finer than the pixels, a colour of a few percent
    # opacity.
    def fills():
        return page(b"/G gs 0 0 612 792 re f\n" * 60000, b"<< /ExtGState << /G << /ca 0.03 >> >> >>")
    return on_page((171, 972), fills)()


def on_page(size, kind):
    """The kind written on a page of size (w, h) points."""
    def make():
        global SIZE
        saved, SIZE = SIZE, size
        try:
            return kind()
        finally:
            SIZE = saved
    return make


BIG = (2000, 2000)


def k_luminosity(mode=b"Luminosity"):
    return page(b"0 1 0 rg " + FULL + b"\n/B gs\n" +
                (b"1 1 0 rg " + FULL + b" 0 0 .5 rg " + FULL + b"\n") * 100000,
                b"<< /ExtGState << /B << /BM /" + mode + b" >> >> >>")


def k_turnedimages():
    image = flate(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 1 "
                  b"/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]",
                  bytes((x * 37) & 255 for x in range(2 * 16)))
    return page(b"q 0.9 0.1 -0.1 0.9 0 0 cm 612 0 0 792 0 0 cm /I Do Q\n" * 200000,
                b"<< /XObject << /I 5 0 R >> >>", [image])


def k_farimages():
    # The generator's seed 29463: a small picture, and a mask, drawn turned
    # and 800 million points long, so that the corners of each lie past
    # the device's range while its far end covers the page. The grid such
    # a placement is read from is far coarser than the pixels it paints.
    image = flate(b"/Type /XObject /Subtype /Image /Width 12 /Height 9 /BitsPerComponent 8 "
                  b"/ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] /Range [-100 100 -100 100] >>]",
                  bytes((x * 53) & 255 for x in range(12 * 9 * 3)))
    mask = flate(b"/Type /XObject /Subtype /Image /Width 12 /Height 9 /BitsPerComponent 1 "
                 b"/ImageMask true", bytes((x * 37) & 255 for x in range(2 * 9)))
    far = b"q 800000 300000 -300000000 800000000 299999300 -799998900 cm /%s Do Q\n"
    return page((far % b"I" + b"0 0 1 rg " + far % b"M") * 20000,
                b"<< /XObject << /I 5 0 R /M 6 0 R >> >>", [image, mask])


def k_greyinline():
    # The generator's seed 3135: small inline grey images of 8 bits, each
    # making its colour tables anew, in a form drawn over and over.
    r = lcg(21)
    one = []
    for _ in range(5000):
        data = bytes(next(r) % 256 for _ in range(57 * 2)).hex().encode()
        one.append(b"q 2.1 0 0 7.2 %d %d cm BI /W 57 /H 2 /CS /G /BPC 8 /F /AHx ID\n%s> EI Q\n" % (
            next(r) % 600, next(r) % 780, data))
    form = flate(b"/Type /XObject /Subtype /Form /BBox [" + LETTER + b"]", b"".join(one))
    return page(b"/F Do\n" * 400, b"<< /XObject << /F 5 0 R >> >>", [form])


def k_lowbitimages():
    r = lcg(7)
    w, h, bits = 1275, 1650, 2
    data = bytes((next(r) >> 16) & 255 for _ in range((w * bits + 7) // 8 * h))
    image = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                  b"/BitsPerComponent %d" % (w, h, bits), data)
    return page(b"q 612 0 0 792 0 0 cm /I Do Q\n" * 40000, b"<< /XObject << /I 5 0 R >> >>", [image])


def k_cmykimages():
    # Random rows, each the first turned by a few bytes, as the generator
    # writes a large image: every pixel a colour of its own.
    r = lcg(13)
    w, h = 4548, 925
    row = bytes((next(r) >> 16) & 255 for _ in range(w * 4))
    data = b"".join(row[i % 7:] + row[:i % 7] for i in range(h))
    image = flate(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceCMYK "
                  b"/BitsPerComponent 8" % (w, h), data)
    draws = []
    for _ in range(20000):
        a, b, x, y = (next(r) % 20 + 4, next(r) % 20 + 4, next(r) % 580, next(r) % 760)
        draws.append(b"q %d 0 0 %d %d %d cm /I Do Q\n" % (a, b, x, y))
    return page(b"".join(draws), b"<< /XObject << /I 5 0 R >> >>", [image])


# Kinds whose work only the PostScript output does, with the options of the
# ps device they are measured with (bench/budgetkinds.sh).
PS_KINDS = {"pssetup": "", "psforms": "-preload", "psshadingfunctions": "",
            "psimageredraws": "", "psimagesmall": "", "psmaskedimages": "", "psmutedimages": "",
            "psfontprograms": "",
            "pstype3text": "", "pstype3uses": ""}

KINDS = {
    "operators": k_operators, "forms": k_forms, "fills": k_fills, "smallfills": k_smallfills,
    "specks": k_specks, "statespecks": k_statespecks, "hollowfills": k_hollowfills, "rings": k_rings, "translucent": k_translucent,
    "faintfills": k_faintfills, "faintsmallfills": k_faintsmallfills, "graymaskfills": k_graymaskfills,
    "strokes": k_strokes, "widestrokes": k_widestrokes, "hairlines": k_hairlines,
    "curves": k_curves, "widerows": k_widerows, "shortrows": k_shortrows,
    "clips": k_clips, "clipwalks": k_clipwalks, "denseclip": k_denseclip,
    "wildclips": k_wildclips, "glyphs": k_glyphs, "compositeglyphs": k_compositeglyphs,
    "compositeparts": k_compositeparts,
    "images": k_images, "imagedecode": k_imagedecode, "progressivejpeg": k_progressivejpeg,
    "shadings": k_shadings,
    "clippedshadings": k_clippedshadings,
    "radialpieces": k_radialpieces,
    "groups": k_groups, "knockout": k_knockout, "softmasks": k_softmasks,
    "patterns": k_patterns, "smallpatterns": k_smallpatterns, "finepatterns": k_finepatterns,
    "fineturned": k_fineturned, "tinypatterns": k_tinypatterns,
    "emptytiles": k_emptytiles, "patternstrokes": k_patternstrokes,
    "overlappingcells": k_overlappingcells, "appearances": k_appearances,
    "pssetup": k_pssetup, "psforms": k_psforms, "nestedclips": k_nestedclips,
    "psshadingfunctions": k_psshadingfunctions, "psimageredraws": k_psimageredraws,
    "psimagesmall": k_psimagesmall, "psmaskedimages": k_psmaskedimages,
    "psmutedimages": k_psmutedimages,
    "psfontprograms": k_psfontprograms, "pstype3text": k_pstype3text, "pstype3uses": k_pstype3uses,
    "zigzagnest": k_zigzagnest,
    "keptclipnested": lambda: keptclip(True), "keptclipflat": lambda: keptclip(False),
    "bigfills": on_page(BIG, k_fills), "bigsoftmasks": on_page(BIG, k_softmasks),
    "bigshadings": on_page(BIG, k_shadings), "bigimages": on_page(BIG, k_images),
    "luminosity": k_luminosity,
    "fonts": hostilepages.distinctfonts, "standardfonts": hostilepages.standardfonts,
    "type3curves": hostilepages.type3curves,
    "sharedprogram": lambda: k_sharedprogram(),
    "failingprograms": lambda: hostilepages.glyphprograms(60, 11000),
    "failingglyphs": lambda: hostilepages.failingglyphs(12),
    "shearedglyphs": lambda: hostilepages.shearedglyphs(200000),
    "thinshear": lambda: hostilepages.thinshear(200000),
    "dashedglyphs": lambda: hostilepages.dashedglyphs(1, count=400000, saves=4000),
    "dashedclipglyphs": lambda: hostilepages.dashedglyphs(5, count=400000, saves=4000),
    "bigdashedglyphs": lambda: hostilepages.dashedglyphs(1, count=400000, saves=4000,
                                                         media=(2500, 2500), step=(-5, -5)),
    "thinloops": lambda: hostilepages.thinloops(40000),
    "calcparse": k_calcparse, "functionobjects": k_functionobjects,
    "functionsamples": k_functionsamples, "meshvertices": k_meshvertices,
    "meshpatches": k_meshpatches,
    "offclipstrokes": lambda: offclipstrokes(False), "offclipdashes": lambda: offclipstrokes(True),
    "type3masks": hostilepages.type3masks,
    "type3maskturned": lambda: hostilepages.type3masks(turn=b".9 .1 -.1 .9"),
    "dashwalk": k_dashwalk, "hugedashes": k_hugedashes,
    "turnedimages": k_turnedimages, "farimages": k_farimages, "thinfills": k_thinfills, "dashedrects": k_dashedrects,
    "hairlinecurves": k_hairlinecurves, "lowbitimages": k_lowbitimages,
    "greyinline": k_greyinline, "narrowfaintfills": k_narrowfaintfills, "cmykimages": k_cmykimages,
    "hue": lambda: k_luminosity(b"Hue"),
    "squeezedglyphs": k_squeezedglyphs, "clippingtext": k_clippingtext,
    "outsidepatterns": k_outsidepatterns,
    "thindashes": k_thindashes, "bigthindashes": lambda: k_thindashes(BIG, uses=20),
}


def _scaled_page_pdf(media, contents, *rest, **named):
    """hostilepages' page writer for the kinds it builds, writing the letter
    page's content on a page of SIZE instead."""
    head, _, data = contents.partition(b"stream\n")
    data = data[:data.rindex(b"endstream")].rstrip(b"\r\n")
    if b"/FlateDecode" in head:
        data = zlib.decompress(data)
    content = hostilepages.scaled_to(SIZE) + data
    return _letter_page_pdf(SIZE, flate(b"", content), *rest, **named)


_letter_page_pdf = hostilepages.page_pdf


def main():
    global SIZE
    args = sys.argv[1:]
    if args and args[0] == "-size":
        w, h = args[1].lower().split("x")
        SIZE = (int(w), int(h))
        args = args[2:]
        hostilepages.page_pdf = _scaled_page_pdf
    out = args[0]
    names = args[1:] or list(KINDS)
    # The PostScript kinds go to a folder of their own for each set of
    # options ("ps" or "ps-preload").
    for name in names:
        where = out
        if name in PS_KINDS:
            where = os.path.join(out, "ps" + ("-" + PS_KINDS[name][1:] if PS_KINDS[name] else ""))
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, name + ".pdf"), "wb") as f:
            f.write(KINDS[name]())


if __name__ == "__main__":
    main()
