#!/usr/bin/python3
"""Writes the pages of bench/costlypages.sh: pages composed at random, from
a seed, of the kinds of work a page may ask for, each at a random size and
count, on a page of a random size, to be drawn at a random resolution, so
that any page can be written again from its seed alone.

A page holds one to four ingredients, each one kind of work:

  fills        rectangles and polygons, from specks to the whole page,
               non-zero or even-odd, in gray, RGB, CMYK or a special colour
  strokes      polylines and curves of any width (hairlines to 1,000 pt),
               every cap, join and miter limit
  dashes       strokes under dash arrays of up to a thousand entries, from
               thousandths of a point up
  curves       filled paths of many curves, control points far off
  clips        clips of zigzags, rectangles, curves and ellipses, flat or
               nested, with fills under them
  text         the standard fonts in every render mode (stroked ones under
               a line width and a dash), from tenths of a point to
               thousands, scaled, spaced and sheared
  type3        Type 3 glyphs that fill curves, stroke, paint an image or an
               image mask, or show text themselves (their own font too)
  embedded     embedded font programs (Type 1, TrueType, CFF) whose glyphs
               have up to tens of thousands of pieces, subroutines called
               over and over or composites nested deep, shown at many
               sizes, or many distinct programs
  images       images of every size, depth and colour space (gray, RGB,
               CMYK, indexed, Lab, special colours and DeviceN through
               functions), drawn small, large, rotated and many times, with
               stencil, colour-key and soft masks, decode arrays,
               interpolation, in Flate, LZW, run-length, ASCII, JPEG and JPEG
               2000 codings (one-bit ones in fax and JBIG2 too), and inline
               images
  patterns     tiling patterns of every cell size (thousandths of a point
               to the page) and matrix (scaled, rotated, sheared), coloured
               and uncoloured, cells of shapes, images, text or patterns,
               filling the page, shapes, text or strokes
  shadings     shadings of every type (function-based, axial, radial,
               triangle and patch meshes) through functions of every type
               (sampled of up to eight inputs, exponential, stitching,
               calculator), by "sh", as patterns and in text
  transparency fills and images at every opacity and blend mode, soft
               masks (luminosity and alpha, with backdrops and transfer
               functions), nested, isolated and knockout groups
  annotations  annotations with appearances of any content, and form
               fields whose appearances are generated
  forms        forms that draw forms, a few times each, levels deep

and any ingredient may be wrapped, up to three times over, in a transform,
a form drawn many times, a transparency group, a soft mask, a clip, the
cell of a tiling pattern, the glyph of a Type 3 font, the appearance of
many annotations, a blend mode or optional content.

The page is 20 to 2,000 points on a side (a letter or A4 page half the
time); it is drawn at 72 to 150 dpi, or at 300 or 600 dpi now and then
(the growth check). Every draw is from random.Random seeded with the seed
(the page's size and resolution) and with the seed and the ingredient's
place (each ingredient), so that one ingredient alone is written as it was
on the whole page.

  bench/costlypages.py OUTDIR SEED[:I,J...][~W]...
      writes OUTDIR/SEED.pdf (or SEED-I-J.pdf with only ingredients I, J;
      with ~W, only the first W wrappers of each, SEED-I-JwW.pdf) and
      prints "NAME DPI W H" and the recipe (the ingredients, their counts
      and sizes) for each
  bench/costlypages.py --recipe SEED...
      prints the recipes only
  bench/costlypages.py --report [-factor F] [-memory MB] RESULTS
      the runs of RESULTS (bench/costlypages.sh's table) past the bound
      (F times, default 2.5, the calibration page's whole-budget time in
      the same minute; more than MB, default 1024, of peak memory; both
      grown as the resolution above 150 dpi), and the ingredients to try
      alone ("reduce SEED:I TOOL" lines)
"""
import io
import math
import os
import random
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fontprograms import (cff_program, subr_bias, t1_outline_ops, truetype_program,  # noqa: E402
                          type1_program)
from pdfobjects import pdf_bytes  # noqa: E402

STANDARD_FONTS = ["Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Italic", "Courier",
                  "Courier-BoldOblique", "Symbol", "ZapfDingbats", "Helvetica-Oblique"]
BLEND_MODES = ["Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge",
               "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",
               "Saturation", "Color", "Luminosity"]
# Object 5 is the resources every content of the page shares (the page's,
# its forms', pattern cells', Type 3 glyphs' and appearances').
RES = b"/Resources 5 0 R"


def logu(r, lo, hi):
    """Log-uniform between lo and hi."""
    return math.exp(r.uniform(math.log(lo), math.log(hi)))


def logi(r, lo, hi):
    return int(round(logu(r, lo, hi)))


# The most points, glyphs or operators one ingredient writes, so that a page
# is written in seconds and stays a few tens of megabytes at most.
MAX_ITEMS = 1 << 20


def capped(count, per):
    """count, made smaller so that count times per stays under MAX_ITEMS."""
    return max(1, min(count, MAX_ITEMS // max(1, per)))


def num(v):
    """A number as PDF content writes it (no exponent)."""
    if v == int(v) and abs(v) < 1e9:
        return b"%d" % int(v)
    s = (b"%.6f" % v).rstrip(b"0").rstrip(b".")
    return s if s not in (b"-0", b"") else b"0"


def nums(*vs):
    return b" ".join(num(v) for v in vs)


def stream(entries, data, compress=True):
    if compress:
        data = zlib.compress(data, 6)
        entries += b" /Filter /FlateDecode"
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


class Doc:
    """The objects of one page: 1 the catalog, 2 the pages, 3 the page, 4
    its contents, 5 the shared resources, 6... the rest."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.objects = []
        self.res = {}
        self.annots = []
        self.fields = []
        self.count = 0
        self.notes = []

    def add(self, body):
        self.objects.append(body)
        return 6 + len(self.objects) - 1

    def ref(self, body):
        return b"%d 0 R" % self.add(body)

    def resource(self, category, value, prefix):
        self.count += 1
        name = prefix + b"%d" % self.count
        self.res.setdefault(category, []).append((name, value))
        return b"/" + name

    def note(self, text):
        self.notes.append(text)

    def pdf(self, content, page_extra=b""):
        res = b"<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] " + b" ".join(
            b"/" + cat.encode() + b" << " + b" ".join(b"/" + n + b" " + v for n, v in items) + b" >>"
            for cat, items in self.res.items()) + b" >>"
        annots = b""
        if self.annots:
            annots = b"/Annots [" + b" ".join(self.annots) + b"] "
        catalog = b"<< /Type /Catalog /Pages 2 0 R "
        if self.fields:
            catalog += (b"/AcroForm << /Fields [" + b" ".join(self.fields) + b"] "
                        b"/NeedAppearances true /DR 5 0 R /DA (/Helv 0 Tf 0 g) >> ")
        catalog += b">>"
        objects = [
            catalog,
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s] /Resources 5 0 R /Contents 4 0 R %s%s>>"
            % (nums(self.w, self.h), annots, page_extra),
            stream(b"", content),
            res,
        ] + self.objects
        return pdf_bytes(objects)


# ---- small pieces ----

def fill_colour(r, doc=None):
    k = r.random()
    if k < 0.3:
        return b"%.3f g " % r.random()
    if k < 0.7 or doc is None:
        return b"%.3f %.3f %.3f rg " % (r.random(), r.random(), r.random())
    if k < 0.97:
        return b"%.3f %.3f %.3f %.3f k " % (r.random(), r.random(), r.random(), r.random() * .3)
    cs = doc.resource("ColorSpace", special_space(r, doc), b"C")
    n = 1
    return cs + b" cs " + b" ".join(b"%.3f" % r.random() for _ in range(n)) + b" sc "


def stroke_colour(r):
    return b"%.3f %.3f %.3f RG " % (r.random(), r.random(), r.random())


def special_space(r, doc):
    """A Separation space whose tint goes through a random function."""
    return b"[/Separation /Spot%d /DeviceRGB %s]" % (r.randrange(1000), function(r, doc, 1, 3))


def rect_of(r, w, h, kind):
    if kind == "full":
        return nums(0, 0, w, h)
    if kind == "speck":
        return nums(round(r.uniform(0, w), 2), round(r.uniform(0, h), 2),
                    round(logu(r, .01, 3), 3), round(logu(r, .01, 3), 3))
    rw, rh = logu(r, 1, w), logu(r, 1, h)
    return nums(round(r.uniform(-rw / 2, w - rw / 2), 1), round(r.uniform(-rh / 2, h - rh / 2), 1),
                round(rw, 1), round(rh, 1))


def repeated(r, make, count, distinct=2000):
    """count operations made by make(r), at most `distinct` of them made
    anew and the block repeated: a long content stream quickly written."""
    n = min(count, distinct)
    block = b"".join(make(r) for _ in range(n))
    times, rest = divmod(count, n)
    return block * times + b"".join(make(r) for _ in range(rest))


def zigzag(r, w, h, pieces):
    pts = [b"%s m" % nums(1, round(r.uniform(0, h), 1))]
    for i in range(1, pieces + 1):
        pts.append(b"%s l" % nums(round(w * i / pieces, 3), round(h if i % 2 else 0, 1)
                                  if r.random() < .7 else round(r.uniform(0, h), 1)))
    return b" ".join(pts) + b" h "


def polygon(r, w, h, vertices):
    cx, cy = r.uniform(0, w), r.uniform(0, h)
    rad = logu(r, 1, max(w, h))
    pts = []
    for i in range(vertices):
        a = i * 2 * math.pi * r.choice([1, 2, 3, 7, 37]) / vertices
        rr = rad * (1 if i % 2 else r.uniform(.1, 1))
        pts.append(nums(round(cx + rr * math.cos(a), 2), round(cy + rr * math.sin(a), 2)))
    return pts[0] + b" m " + b" l ".join(pts[1:]) + b" l h "


def curve_path(r, w, h, count, far):
    x, y = r.uniform(0, w), r.uniform(0, h)
    out = [b"%s m" % nums(round(x, 2), round(y, 2))]
    reach = far if far else max(w, h)
    for _ in range(count):
        c = [round(r.uniform(-reach, reach + w), 1), round(r.uniform(-reach, reach + h), 1),
             round(r.uniform(-reach, reach + w), 1), round(r.uniform(-reach, reach + h), 1),
             round(r.uniform(0, w), 1), round(r.uniform(0, h), 1)]
        out.append(nums(*c) + b" c")
    return b" ".join(out) + b" h "


def ellipse(cx, cy, rx, ry):
    k = 0.5523
    return (nums(cx + rx, cy) + b" m " +
            nums(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry) + b" c " +
            nums(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy) + b" c " +
            nums(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry) + b" c " +
            nums(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy) + b" c h ")


def transform(r, w, h):
    """A random matrix about the page's centre: scaled (thousandths to
    thousands), rotated, sheared."""
    s = logu(r, 1e-3, 1e3) if r.random() < .3 else logu(r, .2, 5)
    a = r.uniform(0, 2 * math.pi) if r.random() < .5 else 0
    sh = r.uniform(-3, 3) if r.random() < .3 else 0
    sx, sy = s, s * (logu(r, .01, 100) if r.random() < .3 else 1)
    m = [sx * math.cos(a), sx * math.sin(a), sy * (-math.sin(a) + sh * math.cos(a)),
         sy * (math.cos(a) + sh * math.sin(a))]
    cx, cy = w / 2, h / 2
    e = cx - (m[0] * cx + m[2] * cy)
    f = cy - (m[1] * cx + m[3] * cy)
    return nums(*[round(v, 6) for v in m + [e, f]])


def text_string(r, n, alphabet=b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "):
    return bytes(r.choice(alphabet) for _ in range(n))


def literal(data):
    return b"(" + data.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


# ---- functions ----

def calculator(r, n_in, n_out):
    """A calculator program that takes n_in values and leaves n_out, of a
    random length."""
    parts = [b"{"]
    parts += [b"add"] * (n_in - 1)
    parts.append(b"abs 1 min")
    chunks = [b"0.5 mul 0.25 add", b"abs", b"dup mul", b"360 mul sin abs", b"sqrt",
              b"dup 0.5 gt { 1 exch sub } if", b"dup pop", b"1 exch sub",
              b"dup 0.3 lt { 2 mul } { 0.5 mul } ifelse", b"3 copy pop pop pop", b"0.9 mul",
              b"dup 2 index pop exch pop", b"10 mul cvi 10 div"]
    length = logi(r, 1, 20000)
    block = [r.choice(chunks) for _ in range(min(length, 200))]
    parts += block * (length // len(block)) + block[:length % len(block)]
    for i in range(n_out - 1):
        parts.append(b"dup %.2f mul" % r.random())
    parts.append(b"}")
    return b" ".join(parts)


def function(r, doc, n_in, n_out, depth=0):
    """A function of n_in inputs and n_out outputs, as an object reference
    or a direct dictionary."""
    domain = b"[" + b"0 1 " * n_in + b"]"
    rng = b"/Range [" + b"0 1 " * n_out + b"]"
    k = r.random()
    if n_in == 1 and k < 0.3:
        return (b"<< /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N %s >>" % (
            b" ".join(b"%.2f" % r.random() for _ in range(n_out)),
            b" ".join(b"%.2f" % r.random() for _ in range(n_out)), num(round(logu(r, .1, 10), 2))))
    if n_in == 1 and k < 0.5 and depth < 4:
        parts = logi(r, 1, 200 if depth == 0 else 8)
        fns = b" ".join(function(r, doc, 1, n_out, depth + 1) for _ in range(parts))
        bounds = b" ".join(b"%.4f" % ((i + 1) / parts) for i in range(parts - 1))
        return (b"<< /FunctionType 3 /Domain [0 1] /Functions [%s] /Bounds [%s] /Encode [%s] >>"
                % (fns, bounds, b"0 1 " * parts))
    if k < 0.75:
        # Sampled: sizes whose product stays under 2^20 samples.
        total = logi(r, 2, 1 << 20)
        size = max(2, int(total ** (1.0 / n_in)))
        sizes = [size] * n_in
        bps = r.choice([8, 8, 16, 1, 4, 12, 32])
        count = size ** n_in * n_out
        nbytes = (count * bps + 7) // 8
        if nbytes > 8 << 20:
            sizes = [2] * n_in
            nbytes = (2 ** n_in * n_out * bps + 7) // 8
        data = r.randbytes(min(nbytes, 4096)) * (nbytes // 4096 + 1)
        return doc.ref(stream(b"/FunctionType 0 /Domain %s %s /Size [%s] /BitsPerSample %d /Order %d"
                              % (domain, rng, b" ".join(b"%d" % s for s in sizes), bps,
                                 r.choice([1, 3])), data[:nbytes]))
    return doc.ref(stream(b"/FunctionType 4 /Domain %s %s" % (domain, rng),
                          calculator(r, n_in, n_out), compress=r.random() < .8))


# ---- ingredients: each draws its own numbers and returns content ----

def i_fills(r, doc):
    w, h = doc.w, doc.h
    count = logi(r, 1, 2000000)
    size = r.choice(["full", "speck", "random", "random"])
    even_odd = r.random() < .3
    op = b"f*" if even_odd else r.choice([b"f", b"f", b"B", b"b*"])
    shape = r.choice(["rect", "rect", "polygon"])
    vertices = logi(r, 3, 5000) if shape == "polygon" else 4
    count = capped(count, vertices)
    doc.note("fills %d %s %s %s%s" % (count, size, shape, op.decode(),
                                       " of %d vertices" % vertices if shape == "polygon" else ""))

    def one(r):
        c = fill_colour(r, doc) if r.random() < .5 else b""
        if shape == "rect":
            return c + rect_of(r, w, h, size) + b" re " + op + b"\n"
        return c + polygon(r, w, h, vertices) + op + b"\n"
    return repeated(r, one, count, 2000 if shape == "rect" else max(1, 200000 // vertices))


def i_strokes(r, doc):
    w, h = doc.w, doc.h
    width = 0 if r.random() < .15 else logu(r, .01, 1000)
    count = logi(r, 1, 500000)
    points = logi(r, 2, 20000)
    count = capped(count, points)
    curved = r.random() < .3
    cap, join = r.randrange(3), r.randrange(3)
    miter = logu(r, 1, 1000)
    span = logu(r, 1, max(w, h))
    doc.note("strokes %d of %d %s, width %.3g, cap %d join %d miter %.3g, span %.3g" % (
        count, points, "curves" if curved else "points", width, cap, join, miter, span))
    head = b"%s w %d J %d j %s M " % (num(round(width, 3)), cap, join, num(round(miter, 2)))

    def one(r):
        x, y = r.uniform(0, w), r.uniform(0, h)
        out = [stroke_colour(r) if r.random() < .3 else b"", nums(round(x, 1), round(y, 1)), b" m "]
        for _ in range(points - 1):
            if curved:
                out.append(nums(*[round(v, 1) for v in (
                    x + r.uniform(-span, span), y + r.uniform(-span, span),
                    x + r.uniform(-span, span), y + r.uniform(-span, span))]) + b" ")
            x = min(max(x + r.uniform(-span, span), -span), w + span)
            y = min(max(y + r.uniform(-span, span), -span), h + span)
            out.append(nums(round(x, 1), round(y, 1)) + (b" c " if curved else b" l "))
        out.append(r.choice([b"S\n", b"s\n", b"B\n"]))
        return b"".join(out)
    return head + repeated(r, one, count, max(1, 100000 // points))


def dash_array(r):
    n = logi(r, 1, 1000)
    small = logu(r, 1e-3, 50)
    values = [round(logu(r, small / 10, small * 10), 4) for _ in range(n)]
    if r.random() < .1:
        values[r.randrange(n)] = 0
    return b"[" + nums(*values) + b"] " + num(round(r.uniform(0, 100), 2)) + b" d "


def i_dashes(r, doc):
    w, h = doc.w, doc.h
    width = logu(r, .01, 100)
    count = logi(r, 1, 100000)
    shape = r.choice(["lines", "rects", "curves", "circles"])
    dash = dash_array(r)
    cap, join = r.randrange(3), r.randrange(3)
    doc.note("dashes %d %s width %.3g, cap %d join %d, dash %s" % (
        count, shape, width, cap, join, dash[:60].decode()))

    def one(r):
        if shape == "lines":
            return (nums(round(r.uniform(0, w), 1), round(r.uniform(0, h), 1)) + b" m " +
                    nums(round(r.uniform(0, w), 1), round(r.uniform(0, h), 1)) + b" l S\n")
        if shape == "rects":
            return rect_of(r, w, h, "random") + b" re S\n"
        if shape == "circles":
            rad = logu(r, 1, max(w, h))
            return ellipse(round(r.uniform(0, w), 1), round(r.uniform(0, h), 1), rad, rad) + b"S\n"
        return curve_path(r, w, h, logi(r, 1, 50), 0) + b"S\n"
    return (b"%s w %d J %d j " % (num(round(width, 3)), cap, join) + dash +
            repeated(r, one, count, 1000))


def i_curves(r, doc):
    w, h = doc.w, doc.h
    count = logi(r, 1, 100000)
    per = logi(r, 1, 50000)
    count = capped(count, per)
    far = logu(r, 1, 1e6) if r.random() < .4 else 0
    op = r.choice([b"f", b"f*", b"S", b"B"])
    doc.note("curves %d paths of %d curves, reach %.3g, %s" % (count, per, far, op.decode()))
    return repeated(r, lambda r: fill_colour(r) + curve_path(r, w, h, per, far) + op + b"\n",
                    count, max(1, 50000 // per))


def clip_size(r, kind):
    """The pieces of a clip of the kind."""
    return {"zigzag": lambda: logi(r, 4, 200000), "rects": lambda: logi(r, 1, 10000),
            "curves": lambda: logi(r, 1, 5000), "ellipse": lambda: 4,
            "polygon": lambda: logi(r, 3, 20000)}[kind]()


def clip_path(r, w, h, kind, pieces):
    if kind == "zigzag":
        return zigzag(r, w, h, pieces)
    if kind == "rects":
        return b"".join(rect_of(r, w, h, "random") + b" re " for _ in range(pieces))
    if kind == "curves":
        return curve_path(r, w, h, pieces, 0)
    if kind == "ellipse":
        rad = logu(r, 1, max(w, h))
        return ellipse(r.uniform(0, w), r.uniform(0, h), rad, rad * logu(r, .01, 100))
    return polygon(r, w, h, pieces)


def i_clips(r, doc):
    w, h = doc.w, doc.h
    count = logi(r, 1, 20000)
    nested = r.random() < .5
    depth = logi(r, 1, 200) if nested else 1
    kind = r.choice(["zigzag", "rects", "curves", "ellipse", "polygon"])
    pieces = clip_size(r, kind)
    depth = capped(depth, pieces)
    under = r.choice(["full", "speck", "random"])
    fills = logi(r, 1, 10000)
    count = capped(count, depth * pieces + fills)
    eo = r.random() < .3
    doc.note("clips %d x %s of %d pieces %d deep%s, %d %s fills under each" % (
        count, kind, pieces, depth, " even-odd" if eo else "", fills, under))
    distinct = 1 if kind == "zigzag" else 3

    def one(r):
        out = []
        for _ in range(depth):
            out.append(b"q " + clip_path(r, w, h, kind, pieces) + (b"W* n\n" if eo else b"W n\n"))
            if r.random() < .3:
                out.append(fill_colour(r) + rect_of(r, w, h, under) + b" re f\n")
        out.append(repeated(r, lambda r: rect_of(r, w, h, under) + b" re f\n", fills, 200))
        out.append(b"Q " * depth + b"\n")
        return b"".join(out)
    return repeated(r, one, count, distinct)


def i_text(r, doc):
    w, h = doc.w, doc.h
    font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /%s >>"
                        % r.choice(STANDARD_FONTS).encode(), b"F")
    return text_content(r, doc, font, "text")


def text_content(r, doc, font, what, codes=None):
    w, h = doc.w, doc.h
    mode = r.randrange(8)
    size = logu(r, .1, 5000)
    per = logi(r, 1, 200)
    count = capped(logi(r, 1, 200000), per)
    scale = logu(r, .1, 1000) if r.random() < .3 else 100
    shear = r.uniform(-5, 5) if r.random() < .3 else 0
    squeeze = logu(r, 1e-3, 1e3) if r.random() < .2 else 1
    sizes = logi(r, 1, 5000) if r.random() < .3 else 1
    lw = logu(r, .01, 50)
    dash = dash_array(r) if r.random() < .4 and mode in (1, 2, 5, 6) else b""
    doc.note("%s mode %d size %.3g (%d sizes), %d strings of %d, Tz %.3g shear %.2f squeeze %.3g"
             "%s" % (what, mode, size, sizes, count, per, scale, shear, squeeze,
                     ", width %.3g dash %s" % (lw, dash[:40].decode()) if mode in (1, 2, 5, 6) else ""))
    head = (b"%s w %s BT %d Tr %s Tz " % (num(round(lw, 3)), dash, mode, num(round(scale, 2))) +
            (b"%s Tc " % num(round(r.uniform(-2, 20), 2)) if r.random() < .3 else b""))
    alphabet = codes or b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
    sizes_list = [round(size * logu(r, .5, 2), 3) if sizes > 1 else round(size, 3)
                  for _ in range(min(sizes, 5000))]

    def one(r):
        x, y = r.uniform(-w * .2, w), r.uniform(0, h * 1.1)
        return (font + b" " + num(r.choice(sizes_list)) + b" Tf " +
                nums(1, 0, round(shear, 3), round(squeeze, 4), round(x, 1), round(y, 1)) +
                b" Tm " + literal(text_string(r, per, alphabet)) + b" Tj\n")
    body = repeated(r, one, count, max(sizes, 500) if sizes > 1 else 500)
    tail = b"ET\n"
    if mode >= 4:
        tail += fill_colour(r) + nums(0, 0, w, h) + b" re f\n"
    return b"q " + head + body + tail + b"Q\n"


# The codings of images beside DCT and JPEG 2000 (bench/costlyfound.py
# writes them), Flate the most common; one-bit images also in the fax and
# JBIG2 codings. Seeds before FIRST_SEED_OF_CODINGS, run before these were
# added, keep Flate, so that the seeds kept in costlypages-seeds.tsv write
# the pages they were found with.
FIRST_SEED_OF_CODINGS = 380
IMAGE_CODINGS = ("flate", "flate", "flate", "flate", "lzw", "rl", "ahx", "a85")
BILEVEL_CODINGS = ("g4", "jbig2", "jbig2mmr")


def image_object(r, doc, what="image"):
    """An image XObject of random size, depth and colour space, with its
    masks; the note says what it is."""
    big = r.random() < .2
    iw = logi(r, 1, 5000 if big else 600)
    ih = logi(r, 1, 5000 if big else 600)
    while iw * ih > 8 << 20:
        iw, ih = max(1, iw // 2), max(1, ih // 2)
    k = r.random()
    entries = b""
    if k < 0.1:
        cs, comps, name = None, 1, "mask"
        bpc = 1
    elif k < 0.3:
        cs, comps, name = b"/DeviceGray", 1, "gray"
    elif k < 0.6:
        cs, comps, name = b"/DeviceRGB", 3, "rgb"
    elif k < 0.7:
        cs, comps, name = b"/DeviceCMYK", 4, "cmyk"
    elif k < 0.78:
        hival = r.randrange(1, 256)
        cs = b"[/Indexed /DeviceRGB %d <%s>]" % (hival, r.randbytes(3 * (hival + 1)).hex().encode())
        comps, name = 1, "indexed"
    elif k < 0.84:
        cs, comps, name = b"[/Lab << /WhitePoint [0.95 1 1.09] /Range [-100 100 -100 100] >>]", 3, "lab"
    elif k < 0.92:
        cs, comps, name = special_space(r, doc), 1, "separation"
    else:
        n = r.randrange(1, 9)
        cs = b"[/DeviceN [%s] /DeviceRGB %s]" % (b" ".join(b"/Ink%d" % i for i in range(n)),
                                                  function(r, doc, n, 3))
        comps, name = n, "devicen%d" % n
    if cs is not None:
        bpc = r.choice([8, 8, 8, 1, 2, 4, 16])
    rowbytes = (iw * comps * bpc + 7) // 8
    noise = iw * ih < 300000 and r.random() < .5
    if noise:
        data = r.randbytes(rowbytes * ih)
    else:
        row = r.randbytes(rowbytes)
        data = b"".join(row[i % 7:] + row[:i % 7] for i in range(ih))
    filt = r.random()
    if cs in (b"/DeviceGray", b"/DeviceRGB") and bpc == 8 and filt < .25 and iw * ih < 4 << 20:
        from PIL import Image
        img = Image.frombytes("L" if comps == 1 else "RGB", (iw, ih), data)
        buf = io.BytesIO()
        if filt < .15:
            img.save(buf, "JPEG", quality=r.choice([30, 75, 95]),
                     progressive=r.random() < .5)
            entries += b"/Filter /DCTDecode "
        else:
            img.save(buf, "JPEG2000")
            entries += b"/Filter /JPXDecode "
        body = buf.getvalue()
        name += "/" + entries.split()[1][1:].decode()
    else:
        # The other codings, chosen by a generator of their own (seeded by
        # this choice), so that the page's other choices stay its seed's.
        one_bit = comps == 1 and bpc == 1
        coding = random.Random(filt).choice(IMAGE_CODINGS + (BILEVEL_CODINGS if one_bit else ()))
        if not doc.more_codings:
            coding = "flate"
        if coding == "lzw" and len(data) > 4 << 20:
            coding = "flate"
        # Imported here: costlyfound takes its glyphs from this module.
        from costlyfound import encoded as encoded_image
        body, filter_entry = encoded_image(coding, data, iw, ih)
        entries += filter_entry.strip() + b" "
        if coding != "flate":
            name += "/" + coding
    if cs is None:
        entries += b"/ImageMask true "
        if r.random() < .3:
            entries += b"/Decode [1 0] "
    else:
        entries += b"/ColorSpace %s /BitsPerComponent %d " % (cs, bpc)
        m = r.random()
        if m < .15:
            sw, sh = logi(r, 1, 2000), logi(r, 1, 2000)
            entries += b"/SMask %d 0 R " % doc.add(stream(
                b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                b"/BitsPerComponent 8" % (sw, sh), r.randbytes(sw) * sh))
            name += " smask %dx%d" % (sw, sh)
        elif m < .25:
            mw, mh = logi(r, 1, 3000), logi(r, 1, 3000)
            mask = r.randbytes((mw + 7) // 8) * mh
            entries += b"/Mask %d 0 R " % doc.add(stream(
                b"/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true"
                % (mw, mh), mask))
            name += " mask %dx%d" % (mw, mh)
        elif m < .32:
            top = (1 << bpc) - 1
            entries += b"/Mask [" + b" ".join(b"0 %d" % r.randrange(top + 1) for _ in range(comps)) + b"] "
            name += " colour-key"
        if r.random() < .2:
            entries += b"/Interpolate true "
        if r.random() < .1:
            entries += b"/Decode [" + b"1 0 " * comps + b"] "
    doc.note("%s %dx%d %s %d bpc" % (what, iw, ih, name, bpc))
    return stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (iw, ih) + entries,
                  body, compress=False)


def i_images(r, doc):
    w, h = doc.w, doc.h
    kinds = logi(r, 1, 20)
    names = [doc.resource("XObject", doc.ref(image_object(r, doc)), b"I") for _ in range(kinds)]
    count = logi(r, 1, 200000)
    size = r.choice(["full", "small", "random", "rotated", "huge"])
    doc.note("images: %d draws, %s" % (count, size))

    def one(r):
        n = r.choice(names)
        if size == "full":
            m = nums(w, 0, 0, h, 0, 0)
        elif size == "small":
            s = logu(r, .01, 5)
            m = nums(round(s, 3), 0, 0, round(s, 3), round(r.uniform(0, w), 1), round(r.uniform(0, h), 1))
        elif size == "huge":
            s = logu(r, w, 1e5)
            m = nums(round(s, 1), 0, 0, round(s, 1), round(-r.uniform(0, s), 1), round(-r.uniform(0, s), 1))
        elif size == "rotated":
            a = r.uniform(0, 2 * math.pi)
            s = logu(r, 1, max(w, h))
            m = nums(*[round(v, 4) for v in (s * math.cos(a), s * math.sin(a), -s * math.sin(a) * r.uniform(.2, 3),
                                             s * math.cos(a), r.uniform(0, w), r.uniform(0, h))])
        else:
            m = rect_of(r, w, h, "random")
            x, y, a, b = m.split()
            m = b" ".join([a, b"0 0", b, x, y])
        return b"q " + fill_colour(r) + m + b" cm " + n + b" Do Q\n"
    return repeated(r, one, count, 2000)


def i_inline(r, doc):
    w, h = doc.w, doc.h
    iw, ih = logi(r, 1, 300), logi(r, 1, 300)
    comps, cs = r.choice([(1, b"/G"), (3, b"/RGB"), (4, b"/CMYK")])
    bpc = r.choice([1, 8])
    data = r.randbytes((iw * comps * bpc + 7) // 8 * ih)
    data = data.hex().encode() + b">"
    count = logi(r, 1, 100000)
    doc.note("inline images %dx%d %s %d bpc, %d draws" % (iw, ih, cs.decode(), bpc, count))
    image = (b"BI /W %d /H %d /CS %s /BPC %d /F /AHx ID\n" % (iw, ih, cs, bpc)) + data + b"\nEI\n"
    return repeated(r, lambda r: b"q " + nums(round(logu(r, 1, w), 1), 0, 0, round(logu(r, 1, h), 1),
                                              round(r.uniform(0, w), 1), round(r.uniform(0, h), 1)) +
                    b" cm " + image + b"Q\n", count, 200)


def shading_dict(r, doc):
    """A shading of a random type; the note says which."""
    w, h = doc.w, doc.h
    t = r.choice([1, 2, 2, 3, 3, 4, 5, 6, 7])
    cs, n = r.choice([(b"/DeviceRGB", 3), (b"/DeviceGray", 1), (b"/DeviceCMYK", 4)])
    common = b"/ColorSpace %s " % cs
    if r.random() < .2:
        common += b"/Background [%s] " % b" ".join(b"0.5" for _ in range(n))
    if r.random() < .2:
        common += b"/BBox [%s] " % rect_of(r, w, h, "random")
    if r.random() < .2:
        common += b"/AntiAlias true "
    if t == 1:
        doc.note("function-based shading")
        return b"<< /ShadingType 1 %s/Domain [0 1 0 1] /Matrix [%s] /Function %s >>" % (
            common, nums(round(logu(r, 1, w * 10), 2), 0, 0, round(logu(r, 1, h * 10), 2), 0, 0),
            function(r, doc, 2, n))
    if t in (2, 3):
        ext = b"/Extend [%s %s] " % (r.choice([b"true", b"false"]), r.choice([b"true", b"false"]))
        if t == 2:
            coords = nums(*[round(v, 2) for v in (r.uniform(0, w), r.uniform(0, h),
                                                   r.uniform(0, w), r.uniform(0, h))])
        else:
            coords = nums(*[round(v, 3) for v in (r.uniform(0, w), r.uniform(0, h), logu(r, .001, 1e4),
                                                   r.uniform(0, w), r.uniform(0, h), logu(r, .001, 1e4))])
        doc.note("%s shading" % ("axial" if t == 2 else "radial"))
        return b"<< /ShadingType %d %s/Coords [%s] %s/Function %s >>" % (
            t, common, coords, ext, function(r, doc, 1, n))
    # Meshes: vertices over (and past) the page, 16-bit coordinates over
    # the decode range, 8-bit colours.
    reach = logu(r, 1, 1e5)
    count = logi(r, 1, 100000)
    span = logu(r, .1, max(w, h))
    decode = b"/Decode [%s %s %s %s%s] " % (num(-reach), num(w + reach), num(-reach), num(h + reach),
                                          b" 0 1" * n)
    common += b"/BitsPerCoordinate 16 /BitsPerComponent 8 " + decode

    def pt(cx, cy):
        x = min(max(cx + r.uniform(-span, span), -reach), w + reach)
        y = min(max(cy + r.uniform(-span, span), -reach), h + reach)
        return struct.pack(">HH", int((x + reach) / (w + 2 * reach) * 65535),
                           int((y + reach) / (h + 2 * reach) * 65535))

    def colour():
        return r.randbytes(n)
    doc.note("mesh shading type %d of %d, span %.3g reach %.3g" % (t, count, span, reach))
    if t == 4:
        data = bytearray()
        for _ in range(min(count, 20000)):
            cx, cy = r.uniform(0, w), r.uniform(0, h)
            for _ in range(3):
                data += b"\0" + pt(cx, cy) + colour()
        data = bytes(data) * max(1, count // 20000)
        return doc.ref(stream(b"/ShadingType 4 " + common + b"/BitsPerFlag 8", data))
    if t == 5:
        per_row = logi(r, 2, 1000)
        rows = max(2, count // per_row)
        data = b"".join(pt(w * (i % per_row) / per_row, h * (i // per_row) / rows) + colour()
                        for i in range(min(per_row * rows, 200000)))
        return doc.ref(stream(b"/ShadingType 5 " + common + b"/VerticesPerRow %d" % per_row, data))
    points = 12 if t == 6 else 16
    data = bytearray()
    for _ in range(min(count, 5000)):
        cx, cy = r.uniform(0, w), r.uniform(0, h)
        data += b"\0" + b"".join(pt(cx, cy) for _ in range(points)) + b"".join(colour() for _ in range(4))
    data = bytes(data) * max(1, count // 5000)
    return doc.ref(stream(b"/ShadingType %d " % t + common + b"/BitsPerFlag 8", data))


def i_shadings(r, doc):
    w, h = doc.w, doc.h
    sh = shading_dict(r, doc)
    count = logi(r, 1, 200000)
    how = r.choice(["sh", "clipped", "pattern", "text"])
    doc.note("shadings: %d by %s" % (count, how))
    if how == "sh":
        name = doc.resource("Shading", sh, b"Sh")
        return repeated(r, lambda r: name + b" sh\n", count, 1)
    if how == "clipped":
        name = doc.resource("Shading", sh, b"Sh")
        return repeated(r, lambda r: b"q " + rect_of(r, w, h, r.choice(["speck", "random"])) +
                        b" re W n " + name + b" sh Q\n", count, 2000)
    matrix = b""
    if r.random() < .4:
        matrix = b"/Matrix [%s] " % transform(r, w, h)
    pat = doc.resource("Pattern", b"<< /PatternType 2 /Shading %s %s>>" % (sh, matrix), b"P")
    if how == "pattern":
        return b"/Pattern cs " + pat + b" scn\n" + repeated(
            r, lambda r: rect_of(r, w, h, r.choice(["full", "speck", "random"])) + b" re f\n", count, 2000)
    font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", b"F")
    return b"/Pattern cs " + pat + b" scn /Pattern CS " + pat + b" SCN\n" + text_content(
        r, doc, font, "shaded text")


def tiling_pattern(r, doc, cell, paint=1):
    w, h = doc.w, doc.h
    step = logu(r, 1e-3, max(w, h))
    xs, ys = step, step * (logu(r, .01, 100) if r.random() < .3 else 1)
    bw, bh = xs * logu(r, .05, 20), ys * logu(r, .05, 20)
    matrix = b""
    scale = 1
    k = r.random()
    if k < .5:
        scale = logu(r, 1e-6, 1e3)
        a = r.uniform(0, 2 * math.pi) if r.random() < .4 else 0
        shear = r.uniform(-5, 5) if r.random() < .2 else 0
        matrix = b"/Matrix [%s] " % nums(*[round(v, 9) for v in (
            scale * math.cos(a), scale * math.sin(a), scale * (shear * math.cos(a) - math.sin(a)),
            scale * (math.cos(a) + shear * math.sin(a)), r.uniform(0, w), r.uniform(0, h))])
    doc.note("tiling pattern step %.3g x %.3g, box %.3g x %.3g, %s, paint %d, cells of %.3g pt" % (
        xs, ys, bw, bh, matrix.decode()[:60] or "no matrix", paint, min(xs, ys) * scale))
    # The cell's content is drawn in a unit box scaled to the cell's box.
    body = b"q %s 0 0 %s 0 0 cm\n" % (num(round(bw / w, 9)), num(round(bh / h, 9))) + cell + b"Q\n"
    return doc.ref(stream(b"/Type /Pattern /PatternType 1 /PaintType %d /TilingType %d "
                          b"/BBox [0 0 %s] /XStep %s /YStep %s %s %s" % (
                              paint, r.choice([1, 2, 3]), nums(round(bw, 6), round(bh, 6)),
                              num(round(xs, 6)), num(round(ys, 6)), matrix, RES), body))


def cell_content(r, doc):
    w, h = doc.w, doc.h
    k = r.random()
    if k < .4:
        doc.note("cell of shapes")
        return b"".join(fill_colour(r) + rect_of(r, w, h, "random") + b" re f\n" for _ in range(logi(r, 1, 50)))
    if k < .6:
        doc.note("cell of a stroke")
        return b"%s w " % num(round(logu(r, .01, 50), 2)) + stroke_colour(r) + curve_path(r, w, h, logi(r, 1, 100), 0) + b"S\n"
    if k < .75:
        name = doc.resource("XObject", doc.ref(image_object(r, doc, "cell image")), b"I")
        return nums(w, 0, 0, h, 0, 0) + b" cm " + name + b" Do\n"
    if k < .9:
        font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", b"F")
        doc.note("cell of text")
        return b"BT " + font + b" %s Tf 0 %s Td (Cell) Tj ET\n" % (num(round(h / 2, 1)), num(round(h / 3, 1)))
    doc.note("cell of a pattern:")
    inner = tiling_pattern(r, doc, b"0 0 1 rg " + rect_of(r, w, h, "random") + b" re f\n")
    name = doc.resource("Pattern", inner, b"P")
    return b"/Pattern cs " + name + b" scn " + nums(0, 0, w, h) + b" re f\n"


def i_patterns(r, doc):
    w, h = doc.w, doc.h
    paint = r.choice([1, 1, 2])
    cell = cell_content(r, doc)
    if paint == 2:
        cell = re.sub(rb"[\d.]+ [\d.]+ [\d.]+ rg |[\d.]+ g |[\d.]+ [\d.]+ [\d.]+ [\d.]+ k ", b"", cell)
    pat = doc.resource("Pattern", tiling_pattern(r, doc, cell, paint), b"P")
    count = logi(r, 1, 100000)
    how = r.choice(["full", "rects", "text", "stroke"])
    doc.note("pattern fills: %d %s" % (count, how))
    space = b"/Pattern cs " + pat + b" scn " if paint == 1 else (
        doc.resource("ColorSpace", b"[/Pattern /DeviceRGB]", b"C") + b" cs 1 0 0 " + pat + b" scn ")
    if how == "full":
        return space + repeated(r, lambda r: nums(0, 0, w, h) + b" re f\n", count, 1)
    if how == "rects":
        return space + repeated(r, lambda r: rect_of(r, w, h, r.choice(["speck", "random"])) + b" re f\n", count, 2000)
    if how == "stroke":
        return (space.replace(b" cs ", b" CS ").replace(b" scn ", b" SCN ") +
                b"%s w " % num(round(logu(r, .1, 100), 2)) +
                repeated(r, lambda r: curve_path(r, w, h, 5, 0) + b"S\n", count, 500))
    font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", b"F")
    return space + text_content(r, doc, font, "pattern text")


def extgstate(r, doc, soft_mask=None):
    entries = []
    if r.random() < .7:
        entries.append(b"/ca %.3f /CA %.3f" % (r.random(), r.random()))
    if r.random() < .7:
        entries.append(b"/BM /" + r.choice(BLEND_MODES).encode())
    if soft_mask:
        entries.append(b"/SMask " + soft_mask)
    if r.random() < .1:
        entries.append(b"/AIS true")
    if r.random() < .1:
        entries.append(b"/TK false")
    return doc.resource("ExtGState", b"<< " + b" ".join(entries) + b" >>", b"G")


def soft_mask(r, doc):
    w, h = doc.w, doc.h
    kind = r.choice(["Luminosity", "Alpha"])
    k = r.random()
    if k < .4:
        content = b"".join(fill_colour(r) + rect_of(r, w, h, "random") + b" re f\n" for _ in range(logi(r, 1, 100)))
    elif k < .7:
        sh = doc.resource("Shading", shading_dict(r, doc), b"Sh")
        content = sh + b" sh\n"
    else:
        name = doc.resource("XObject", doc.ref(image_object(r, doc, "mask image")), b"I")
        content = nums(w, 0, 0, h, 0, 0) + b" cm " + name + b" Do\n"
    group = doc.ref(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %s] /Group << /S /Transparency "
                           b"/CS /DeviceRGB >> %s" % (nums(w, h), RES), content))
    extra = b""
    if kind == "Luminosity" and r.random() < .4:
        extra += b"/BC [%.2f %.2f %.2f] " % (r.random(), r.random(), r.random())
    if r.random() < .2:
        extra += b"/TR %s " % function(r, doc, 1, 1)
    doc.note("soft mask %s" % kind)
    return b"<< /Type /Mask /S /%s /G %s %s>>" % (kind.encode(), group, extra)


def i_transparency(r, doc):
    w, h = doc.w, doc.h
    count = logi(r, 1, 100000)
    states = [extgstate(r, doc, soft_mask(r, doc) if r.random() < .3 else None)
              for _ in range(logi(r, 1, 5))]
    under = r.choice(["full", "random", "speck"])
    group = r.random() < .4
    depth = logi(r, 1, 50) if group else 0
    doc.note("transparency: %d fills %s, %d states, groups %d deep" % (count, under, len(states), depth))
    body = repeated(r, lambda r: b"q " + r.choice(states) + b" gs " + fill_colour(r) +
                    rect_of(r, w, h, under) + b" re f Q\n", count, 2000)
    for _ in range(depth):
        form = doc.ref(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %s] /Group << /S /Transparency "
                              b"/I %s /K %s >> %s" % (nums(w, h), r.choice([b"true", b"false"]),
                                                      r.choice([b"true", b"false"]), RES), body))
        name = doc.resource("XObject", form, b"X")
        body = b"q " + r.choice(states) + b" gs " + name + b" Do Q\n"
    return body


def i_type3(r, doc):
    w, h = doc.w, doc.h
    k = r.random()
    d = b"1000 0 0 0 1000 1000 d1\n"
    if k < .3:
        proc = b"0 0 d0\n" + fill_colour(r) + b"".join(curve_path(r, 1000, 1000, logi(r, 1, 5000), 0) for _ in range(logi(r, 1, 10))) + b"f\n"
        what = "curves"
    elif k < .45:
        proc = b"0 0 d0\n%s w " % num(round(logu(r, .1, 100), 2)) + curve_path(r, 1000, 1000, logi(r, 1, 1000), 0) + b"S\n"
        what = "stroke"
    elif k < .65:
        iw, ih = logi(r, 1, 3000), logi(r, 1, 3000)
        proc = d + b"1000 0 0 1000 0 0 cm BI /W %d /H %d /IM true /F /Fl ID\n" % (iw, ih) + zlib.compress(
            r.randbytes((iw + 7) // 8) * ih) + b"\nEI\n"
        what = "inline mask %dx%d" % (iw, ih)
    elif k < .8:
        name = doc.resource("XObject", doc.ref(image_object(r, doc, "glyph image")), b"I")
        proc = b"0 0 d0\n1000 0 0 1000 0 0 cm " + name + b" Do\n"
        what = "image"
    else:
        font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", b"F")
        if r.random() < .3:
            # The font's own name (the next resource made): its glyph shows
            # itself.
            font = b"/T%d" % (doc.count + 1)
        proc = b"0 0 d0\nBT " + font + b" 300 Tf 0 0 Td (ABC) Tj ET\n"
        what = "text in %s" % font.decode()
    proc_ref = doc.ref(stream(b"", proc))
    fm = logu(r, 1e-5, 1e-1)
    # Object 6 + len: the font, named in the shared resources, so that a
    # glyph that shows text in the page's fonts may show its own.
    font = doc.resource("Font", b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                        b"/FontMatrix [%s 0 0 %s 0 0] /CharProcs << /g %s >> "
                        b"/Encoding << /Differences [65 /g /g /g] >> /FirstChar 65 /LastChar 67 "
                        b"/Widths [1000 1000 1000] %s >>" % (num(round(fm, 8)), num(round(fm, 8)),
                                                            proc_ref, RES), b"T")
    doc.note("type3 glyph of %s, font matrix %.3g" % (what, fm))
    return text_content(r, doc, font, "type3 text", codes=b"ABC")


def curvy_glyph(r, pieces):
    pts = []
    for i in range(pieces):
        a = 2 * math.pi * i / pieces
        rad = 450 * (1 if i % 2 else r.uniform(.2, 1))
        pts.append((int(500 + rad * math.cos(a)), int(500 + rad * math.sin(a))))
    return [pts]


def i_embedded(r, doc):
    kind = r.choice(["type1", "truetype", "cff"])
    style = r.choice(["pieces", "pieces", "subrs", "composite", "many"])
    if kind == "type1" and style == "composite":
        style = "pieces"
    if kind == "truetype" and style == "subrs":
        style = "composite"
    pieces = logi(r, 3, 60000 if kind != "truetype" else 30000)
    fonts = logi(r, 2, 3000) if style == "many" else 1
    name = "QvxGen%d" % r.randrange(10000)
    note = "%s program, %s" % (kind, style)
    if kind == "type1":
        subrs = []
        if style == "subrs":
            depth, fan = logi(r, 1, 12), logi(r, 1, 2000)
            # Subroutine 4 + k calls 5 + k fan times; the last draws a line.
            for k in range(depth):
                subrs.append(([5 + k, "callsubr"] * fan + ["return"]) if k < depth - 1 else
                             [1, 0, "rlineto", "return"])
            glyph = [0, 1000, "hsbw", 100, 100, "rmoveto", 4, "callsubr", "closepath", "endchar"]
            note += " %d deep, %d calls each" % (depth, fan)
        else:
            glyph = t1_outline_ops(curvy_glyph(r, pieces))
            note += " glyph of %d pieces" % pieces
        program, l1, l2, l3 = type1_program(name, {"A": glyph, "B": glyph}, subrs)
        file_entry = b"/FontFile %d 0 R" % doc.add(stream(b"/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program))
        subtype = b"/Type1"
    elif kind == "truetype":
        composites = None
        if style == "composite":
            depth, fan = logi(r, 1, 14), logi(r, 1, 8)
            composites = {}
            prev = "A"
            for k in range(depth):
                composites["c%d" % k] = [(prev, 10 * j, 5 * j) for j in range(fan)]
                prev = "c%d" % k
            note += " composites %d deep, %d parts each" % (depth, fan)
            outlines = {"A": curvy_glyph(r, min(pieces, 200))}
        else:
            outlines = {"A": curvy_glyph(r, pieces)}
            note += " glyph of %d pieces" % pieces
        program = truetype_program(name, outlines, composites)
        file_entry = b"/FontFile2 %d 0 R" % doc.add(stream(b"/Length1 %d" % len(program), program))
        subtype = b"/TrueType"
    else:
        subrs, programs = None, {}
        if style == "subrs":
            depth, fan = logi(r, 1, 10), logi(r, 1, 3000)
            count = depth
            bias = subr_bias(count)
            subrs = []
            for k in range(depth):
                if k < depth - 1:
                    subrs.append([k + 1 - bias, "callsubr"] * fan + ["return"])
                else:
                    subrs.append([1, 0, "rlineto", "return"])
            programs = {"B": [1000, 100, 100, "rmoveto", -bias, "callsubr", "endchar"]}
            outlines = {"A": curvy_glyph(r, 8)}
            note += " %d deep, %d calls each" % (depth, fan)
        else:
            outlines = {"A": curvy_glyph(r, pieces)}
            note += " glyph of %d pieces" % pieces
        program = cff_program(name, outlines, subrs, programs)
        file_entry = b"/FontFile3 %d 0 R" % doc.add(stream(b"/Subtype /Type1C", program))
        subtype = b"/Type1"
    desc = doc.ref(b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 0 1000 1000] "
                   b"/ItalicAngle 0 /Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 %s >>"
                   % (name.encode(), file_entry))
    enc = b"/Encoding /WinAnsiEncoding " if kind == "truetype" else b""
    names = []
    for i in range(fonts):
        names.append(doc.resource("Font", b"<< /Type /Font /Subtype %s /BaseFont /%s /FirstChar 65 "
                                  b"/LastChar 90 /Widths [%s] %s/FontDescriptor %s >>" % (
                                      subtype, name.encode(), b"1000 " * 26, enc, desc), b"E"))
    doc.note(note + (", %d fonts" % fonts if fonts > 1 else ""))
    if fonts == 1:
        return text_content(r, doc, names[0], "embedded text",
                            codes=b"ABCDEFGHIJKLMNOP" if style == "composite" else b"AB")
    return b"BT " + b"".join(b"%s %s Tf %s Td (AB) Tj\n" % (
        n, num(round(logu(r, 1, 200), 1)), nums(round(r.uniform(-20, 20), 1), round(r.uniform(-20, 20), 1)))
        for n in names) * logi(r, 1, 50) + b"ET\n"


def i_annotations(r, doc):
    w, h = doc.w, doc.h
    count = logi(r, 1, 50000)
    k = r.random()
    if k < .6:
        content = random_ingredient_content(r, doc, exclude=("annotations", "forms"))
        ap = doc.ref(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %s] %s" % (nums(w, h), RES), content))
        doc.note("annotations: %d with that appearance" % count)
        for i in range(min(count, 50000)):
            rect = rect_of(r, w, h, "random").split()
            x, y, a, b = [float(v) for v in rect]
            doc.annots.append(doc.ref(b"<< /Type /Annot /Subtype /%s /Rect [%s] /F 4 /AP << /N %s >> >>" % (
                r.choice([b"Square", b"Stamp", b"Circle", b"FreeText", b"Ink"]),
                nums(x, y, x + a, y + b), ap)) if i < 2000 else doc.annots[i % 2000])
        return b""
    doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", b"Helv")
    kind = r.choice(["text", "multiline", "comb", "choice"])
    value = text_string(r, logi(r, 1, 1 << 20), b"word  text\\r")
    count = min(count, 5000)
    doc.note("fields: %d %s widgets of one field, value of %d bytes" % (count, kind, len(value)))
    extra = {"text": b"", "multiline": b"/Ff 4096 ", "comb": b"/Ff 16777216 /MaxLen %d " % logi(r, 1, 10000),
             "choice": b"/Opt [%s] " % b" ".join(literal(text_string(r, 8)) for _ in range(logi(r, 1, 2000)))}[kind]
    # The field (object n) holds the value, its widgets (n + 1 ...) inherit it.
    first = 6 + len(doc.objects)
    kids = b" ".join(b"%d 0 R" % (first + 1 + i) for i in range(count))
    field = doc.ref(b"<< /FT %s %s/T (f) /V %s /DA (/Helv %s Tf 0 g) /Kids [%s] >>" % (
        b"/Ch" if kind == "choice" else b"/Tx", extra, literal(value),
        num(round(r.choice([0, logu(r, 1, 100)]), 1)), kids))
    for i in range(count):
        x, y, a, b = [float(v) for v in rect_of(r, w, h, "random").split()]
        doc.annots.append(doc.ref(b"<< /Type /Annot /Subtype /Widget /Parent %s /Rect [%s] /F 4 /P 3 0 R >>"
                                  % (field, nums(x, y, x + a, y + b))))
    doc.fields.append(field)
    return b""


def i_forms(r, doc):
    w, h = doc.w, doc.h
    depth = logi(r, 1, 30)
    fan = logi(r, 1, 10)
    doc.note("forms %d deep, each drawing the next %d times" % (depth, fan))
    name = doc.resource("XObject", doc.ref(stream(
        b"/Type /XObject /Subtype /Form /BBox [0 0 %s] %s" % (nums(w, h), RES),
        fill_colour(r) + rect_of(r, w, h, "random") + b" re f\n")), b"X")
    for _ in range(depth):
        body = b"".join(b"q " + transform(r, w, h) + b" cm " + name + b" Do Q\n" for _ in range(fan))
        name = doc.resource("XObject", doc.ref(stream(
            b"/Type /XObject /Subtype /Form /BBox [0 0 %s] %s" % (nums(w, h), RES), body)), b"X")
    return name + b" Do\n"


INGREDIENTS = {
    "fills": i_fills, "strokes": i_strokes, "dashes": i_dashes, "curves": i_curves,
    "clips": i_clips, "text": i_text, "type3": i_type3, "embedded": i_embedded,
    "images": i_images, "inline": i_inline, "patterns": i_patterns, "shadings": i_shadings,
    "transparency": i_transparency, "annotations": i_annotations, "forms": i_forms,
}


def random_ingredient_content(r, doc, exclude=()):
    kind = r.choice([k for k in INGREDIENTS if k not in exclude])
    doc.note("[" + kind + "]")
    return INGREDIENTS[kind](r, doc)


# ---- wrappers ----

def wrap(r, doc, content):
    w, h = doc.w, doc.h
    kind = r.choice(["cm", "form", "group", "smask", "clip", "pattern", "type3", "annot",
                     "blend", "optional"])
    reps = logi(r, 1, 1000)
    if kind == "cm":
        doc.note("in a transform")
        return b"q " + transform(r, w, h) + b" cm\n" + content + b"Q\n"
    if kind in ("form", "group"):
        group = b"/Group << /S /Transparency /I %s /K %s >> " % (
            r.choice([b"true", b"false"]), r.choice([b"true", b"false"])) if kind == "group" else b""
        name = doc.resource("XObject", doc.ref(stream(
            b"/Type /XObject /Subtype /Form /BBox [0 0 %s] %s%s" % (nums(w, h), group, RES), content)), b"X")
        state = extgstate(r, doc) + b" gs " if kind == "group" else b""
        doc.note("in a %s drawn %d times" % (kind, reps))
        return b"".join(b"q " + state + (transform(r, w, h) + b" cm " if r.random() < .3 else b"") +
                        name + b" Do Q\n" for _ in range(reps))
    if kind == "smask":
        state = extgstate(r, doc, soft_mask(r, doc))
        doc.note("under that soft mask")
        return b"q " + state + b" gs\n" + content + b"Q\n"
    if kind == "clip":
        k = r.choice(["zigzag", "rects", "curves", "ellipse", "polygon"])
        doc.note("in a clip of %s" % k)
        if r.random() < .2:
            font = doc.resource("Font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>", b"F")
            clip = b"BT 7 Tr " + font + b" %s Tf 0 0 Td (%s) Tj ET\n" % (
                num(round(logu(r, 1, 3000), 1)), text_string(r, logi(r, 1, 2000)))
        else:
            clip = clip_path(r, w, h, k, clip_size(r, k)) + b"W n\n"
        return b"q " + clip + content + b"Q\n"
    if kind == "pattern":
        pat = doc.resource("Pattern", tiling_pattern(r, doc, content), b"P")
        doc.note("as that pattern's cell, filled %d times" % reps)
        return b"/Pattern cs " + pat + b" scn " + (nums(0, 0, w, h) + b" re f\n") * reps
    if kind == "type3":
        proc = doc.ref(stream(b"", b"0 0 d0\n%s 0 0 %s 0 0 cm\n" % (num(round(1000 / w, 6)), num(round(1000 / h, 6))) + content))
        fm = logu(r, 1e-4, 1e-2)
        font = doc.resource("Font", b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                            b"/FontMatrix [%s 0 0 %s 0 0] /CharProcs << /g %s >> "
                            b"/Encoding << /Differences [65 /g] >> /FirstChar 65 /LastChar 65 "
                            b"/Widths [1000] %s >>" % (num(round(fm, 8)), num(round(fm, 8)), proc, RES), b"T")
        size = logu(r, 1, 3000)
        doc.note("as a Type 3 glyph (matrix %.3g) shown %d times at %.3g" % (fm, reps, size))
        return b"BT " + font + b" %s Tf " % num(round(size, 2)) + b"".join(
            b"1 0 0 1 %s Tm (A) Tj\n" % nums(round(r.uniform(-w / 2, w), 1), round(r.uniform(-h / 2, h), 1))
            for _ in range(reps)) + b"ET\n"
    if kind == "annot":
        ap = doc.ref(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %s] %s" % (nums(w, h), RES), content))
        reps = min(reps, 500)
        doc.note("as the appearance of %d annotations" % reps)
        for _ in range(reps):
            x, y, a, b = [float(v) for v in rect_of(r, w, h, "random").split()]
            doc.annots.append(doc.ref(b"<< /Type /Annot /Subtype /Square /Rect [%s] /F 4 /AP << /N %s >> >>"
                                      % (nums(x, y, x + a, y + b), ap)))
        return b""
    if kind == "blend":
        doc.note("under a blend")
        return b"q " + extgstate(r, doc) + b" gs\n" + content + b"Q\n"
    group = doc.ref(b"<< /Type /OCG /Name (layer) >>")
    name = doc.resource("Properties", group, b"O")
    doc.note("in optional content")
    return b"/OC " + name + b" BDC\n" + content + b"EMC\n"


# ---- pages ----

def page_plan(seed):
    """The page's size, its resolution and its ingredients' kinds."""
    r = random.Random("%s/page" % seed)
    k = r.random()
    if k < .3:
        w, h = 612, 792
    elif k < .5:
        w, h = 595, 842
    elif k < .6:
        w = h = 2000
    elif k < .95:
        w, h = logi(r, 100, 2000), logi(r, 100, 2000)
    else:
        w, h = logi(r, 20, 100), logi(r, 20, 100)
    k = r.random()
    dpi = r.choice([72, 96, 100, 120, 150, 150]) if k < .88 else (300 if k < .96 else 600)
    count = r.choice([1, 1, 2, 2, 3, 4])
    kinds = [r.choice(list(INGREDIENTS)) for _ in range(count)]
    return w, h, dpi, kinds


def build(seed, only=None, wrappers=None):
    w, h, dpi, kinds = page_plan(seed)
    doc = Doc(w, h)
    doc.more_codings = not seed.isdigit() or int(seed) >= FIRST_SEED_OF_CODINGS
    parts = []
    recipe = []
    for i, kind in enumerate(kinds):
        if only is not None and i not in only:
            continue
        r = random.Random("%s/%d" % (seed, i))
        doc.notes = []
        content = INGREDIENTS[kind](r, doc)
        for k in range(r.choice([0, 0, 1, 1, 2, 3])):
            if wrappers is not None and k >= wrappers:
                break
            content = wrap(r, doc, content)
        parts.append(content)
        recipe.append("  [%d] %s: %s" % (i, kind, "; ".join(doc.notes)))
    return doc.pdf(b"".join(parts)), w, h, dpi, recipe


def parse_name(arg):
    """SEED, SEED:I,J (only those ingredients) or either with ~W (only the
    first W wrappers of each): the seed, the ingredients, the wrappers and
    the file's name."""
    arg, _, wrappers = arg.partition("~")
    seed, _, only = arg.partition(":")
    ids = sorted(int(i) for i in only.split(",")) if only else None
    name = seed + ("-" + "-".join(str(i) for i in ids) if ids is not None else "")
    if wrappers:
        name += "w" + wrappers
    return seed, ids, int(wrappers) if wrappers else None, name


# ---- the report of a run ----

def report(args):
    factor, memory, only = 2.5, 1024.0, None
    while args and args[0].startswith("-"):
        if args[0] == "-factor":
            factor = float(args[1])
        elif args[0] == "-memory":
            memory = float(args[1])
        elif args[0] == "-page":
            only = args[1]
        args = args[2:]
    rows, cal = [], []
    with open(args[0]) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) < 8 or p[0] == "start":
                continue
            start, name, dpi, tool, cpu, wall, mb, status = p[:8]
            said = p[8] if len(p) > 8 else ""
            row = (float(start), name, int(dpi), tool, float(cpu), float(wall), float(mb), status, said)
            if name == "calibration":
                if float(cpu) > 0:  # a calibration run that failed is no measure
                    cal.append(row)
            elif only is None or name == only:
                rows.append(row)
    if not cal:
        print("no calibration runs in %s" % args[0])
        return 1
    past = []
    for row in rows:
        start, name, dpi, tool, cpu, wall, mb, status, said = row
        # The calibration runs nearest in time: the mean of the two.
        near = sorted(cal, key=lambda c: abs(c[0] - start))[:2]
        base = sum(c[4] for c in near) / len(near)
        grow = max(1.0, dpi / 150.0) if tool in ("pagerender", "pagestoimages") else 1.0
        why = []
        if status == "timeout" or cpu > factor * base * grow:
            why.append("%.1fx" % (cpu / base))
        if mb > memory * grow:
            why.append("%.0f MB" % mb)
        costly = bool(why)
        if status.startswith("exit"):
            why.append(status)
        if why:
            past.append((name, tool, dpi, cpu, mb, base, ", ".join(why), said, costly))
    if only is None:
        print("     %-14s %-13s %4s %8s %7s %8s  %s" % ("page", "tool", "dpi", "cpu s", "MB", "cal s", "why"))
    for name, tool, dpi, cpu, mb, base, why, said, _ in past:
        print("past %-14s %-13s %4d %8.2f %7.0f %8.2f  %s%s" % (name, tool, dpi, cpu, mb, base, why,
                                                              " | " + said[:70] if said else ""))
    if only is None:
        print("%d runs of %d pages, %d calibration runs (%.2f-%.2f s); %d past the bound" % (
            len(rows), len({r[1] for r in rows}), len(cal), min(c[4] for c in cal),
            max(c[4] for c in cal), len(past)))
    # Each page past the bound in more than one tool of a family (the
    # images, the PostScript outputs, text) is taken apart in the first.
    family = {"pagerender": "raster", "pagestoimages": "raster", "html": "raster",
              "ps1": "ps", "ps2": "ps", "ps3": "ps", "eps": "ps", "text": "text"}
    order = list(family)
    seen = set()
    for name, tool in sorted({(p[0], p[1]) for p in past if p[8]},
                             key=lambda p: (p[0], order.index(p[1]))):
        if not name[:1].isdigit() or (name, family[tool]) in seen:
            continue  # a page cut by hand (bench/costlyfound.py), or its family's done
        seen.add((name, family[tool]))
        page_name = page_name_of(name)
        seed, ids, _, _ = parse_name(page_name)
        kinds = page_plan(seed)[3]
        if ids is None and len(kinds) > 1:
            for i in range(len(kinds)):
                print("reduce %s:%d %s" % (name, i, tool))
        else:
            print("triage %s %s" % (page_name, tool))
    return 0


def page_name_of(name):
    """The page's argument (SEED:I,J~W) from its file name (SEED-I-JwW)."""
    name, _, wrappers = name.partition("w")
    seed, _, ids = name.partition("-")
    return seed + (":" + ids.replace("-", ",") if ids else "") + ("~" + wrappers if wrappers else "")


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    if args[0] == "--report":
        return report(args[1:])
    recipe_only = args[0] == "--recipe"
    out = None if recipe_only else args[0]
    if out:
        os.makedirs(out, exist_ok=True)
    for arg in args[1:]:
        seed, ids, wrappers, name = parse_name(arg)
        data, w, h, dpi, recipe = build(seed, ids, wrappers)
        if out:
            with open(os.path.join(out, name + ".pdf"), "wb") as f:
                f.write(data)
        print("%s %d %s %s %d bytes" % (name, dpi, num(w).decode(), num(h).decode(), len(data)))
        for line in recipe:
            print(line)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
