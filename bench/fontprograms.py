"""Small font programs the bench scripts embed, written here from their
formats: Type 1 (clear text, eexec-encrypted private part, charstrings
encrypted with their own key, as the Adobe Type 1 Font Format gives them),
and TrueType and bare CFF programs built with fontTools. Each program holds
a few glyphs given as charstring operations or outlines, so that a page can
ask for glyphs of any number of curves, for subroutines called over and
over, or for composites nested deep.

  type1_program(name, glyphs, subrs) -> (program bytes, Length1, Length2, Length3)
  truetype_program(name, outlines, composites) -> program bytes
  cff_program(name, outlines, subrs) -> bare CFF bytes

glyphs and subrs of a Type 1 program are lists of operations: numbers and
operator names ("rmoveto", "callsubr", ...); outlines are lists of contours,
each a list of (x, y) points joined by straight or curved pieces.
"""
import io

# ---- Type 1 ----

T1_OPS = {
    "hstem": [1], "vstem": [3], "vmoveto": [4], "rlineto": [5], "hlineto": [6],
    "vlineto": [7], "rrcurveto": [8], "closepath": [9], "callsubr": [10], "return": [11],
    "hsbw": [13], "endchar": [14], "rmoveto": [21], "hmoveto": [22], "vhcurveto": [30],
    "hvcurveto": [31], "dotsection": [12, 0], "vstem3": [12, 1], "hstem3": [12, 2],
    "seac": [12, 6], "sbw": [12, 7], "div": [12, 12], "callothersubr": [12, 16],
    "pop": [12, 17], "setcurrentpoint": [12, 33],
}


def t1_number(v):
    v = int(v)
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([247 + (v >> 8), v & 255])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([251 + (v >> 8), v & 255])
    return b"\xff" + (v & 0xFFFFFFFF).to_bytes(4, "big")


def t1_charstring(ops):
    out = bytearray()
    for op in ops:
        if isinstance(op, str):
            out += bytes(T1_OPS[op])
        else:
            out += t1_number(op)
    return bytes(out)


def t1_encrypt(data, key, lead=b"\0\0\0\0"):
    r, out = key, bytearray()
    for b in lead + data:
        c = b ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


STANDARD_SUBRS = [
    [3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"],
    [0, 1, "callothersubr", "return"],
    [0, 2, "callothersubr", "return"],
    ["return"],
]


def type1_program(name, glyphs, subrs=(), width=1000):
    """A Type 1 program of the glyphs ({glyph name: operations}) and the
    subroutines after the four standard ones (subroutine 4 the first of
    subrs), with the glyphs at codes 65 ("A") on in the order given."""
    name = name.encode() if isinstance(name, str) else name
    names = list(glyphs)
    encoding = b"".join(b"dup %d /%s put\n" % (65 + i, n.encode()) for i, n in enumerate(names))
    clear = (b"%!PS-AdobeFont-1.0: " + name + b" 001.000\n"
             b"11 dict begin\n/FontInfo 2 dict dup begin /FullName (" + name + b") readonly def "
             b"/FamilyName (" + name + b") readonly def end readonly def\n"
             b"/FontName /" + name + b" def\n/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n" +
             encoding + b"readonly def\n/PaintType 0 def\n/FontType 1 def\n"
             b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             b"/FontBBox {0 0 1000 1000} readonly def\ncurrentdict end\ncurrentfile eexec\n")
    every = STANDARD_SUBRS + list(subrs)
    private = bytearray(
        b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
        b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
        b"/BlueValues [] def\n/MinFeature{16 16}def\n/password 5839 def\n")
    private += b"/Subrs %d array\n" % len(every)
    for i, ops in enumerate(every):
        cs = t1_encrypt(t1_charstring(ops), 4330)
        private += b"dup %d %d RD " % (i, len(cs)) + cs + b" NP\n"
    private += b"ND\n2 index /CharStrings %d dict dup begin\n" % (len(names) + 1)
    notdef = t1_encrypt(t1_charstring([0, width, "hsbw", "endchar"]), 4330)
    private += b"/.notdef %d RD " % len(notdef) + notdef + b" ND\n"
    for n in names:
        cs = t1_encrypt(t1_charstring(glyphs[n]), 4330)
        private += b"/%s %d RD " % (n.encode(), len(cs)) + cs + b" ND\n"
    private += (b"end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
                b"mark currentfile closefile\n")
    binary = t1_encrypt(bytes(private), 55665)
    trailer = (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    return clear + binary + trailer, len(clear), len(binary), len(trailer)


def t1_outline_ops(contours, width=1000):
    """Type 1 operations drawing the contours (lists of points, every third
    piece a curve through the next three points when curved)."""
    ops = [0, width, "hsbw"]
    x = y = 0
    for contour in contours:
        (px, py), rest = contour[0], contour[1:]
        ops += [px - x, py - y, "rmoveto"]
        x, y = px, py
        i = 0
        while i < len(rest):
            if i + 3 <= len(rest) and i % 6 == 0:
                pts = rest[i:i + 3]
                for qx, qy in pts:
                    ops += [qx - x, qy - y]
                    x, y = qx, qy
                ops.append("rrcurveto")
                i += 3
            else:
                qx, qy = rest[i]
                ops += [qx - x, qy - y, "rlineto"]
                x, y = qx, qy
                i += 1
        ops.append("closepath")
    ops.append("endchar")
    return ops


# ---- TrueType and CFF, through fontTools ----

def _builder(name, outlines, is_ttf):
    from fontTools.fontBuilder import FontBuilder
    fb = FontBuilder(1000, isTTF=is_ttf)
    names = [".notdef"] + list(outlines)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({65 + i: n for i, n in enumerate(outlines)})
    return fb, names


def _draw(pen, contours):
    for contour in contours:
        pen.moveTo(contour[0])
        rest = contour[1:]
        i = 0
        while i < len(rest):
            if i + 2 <= len(rest) and i % 4 == 0:
                pen.qCurveTo(rest[i], rest[i + 1])
                i += 2
            else:
                pen.lineTo(rest[i])
                i += 1
        pen.closePath()


def _finish(fb, name, metrics):
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": name, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, usWinAscent=900, usWinDescent=100)
    fb.setupPost()
    buf = io.BytesIO()
    fb.save(buf)
    return buf.getvalue()


def truetype_program(name, outlines, composites=None):
    """A TrueType program whose glyphs are the outlines ({name: contours},
    pieces alternately quadratic curves and lines) and the composites
    ({name: [(component name, dx, dy), ...]}), each at a code from 65 on."""
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    composites = composites or {}
    every = dict(outlines)
    every.update({n: None for n in composites})
    fb, names = _builder(name, every, True)
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for n, contours in outlines.items():
        pen = TTGlyphPen(None)
        _draw(pen, contours)
        glyphs[n] = pen.glyph()
    for n, parts in composites.items():
        pen = TTGlyphPen(glyphs)
        for base, dx, dy in parts:
            pen.addComponent(base, (1, 0, 0, 1, dx, dy))
        glyphs[n] = pen.glyph()
    past_counts = _composite_points(glyphs, composites) > 0xFFFF
    fb.setupGlyf(glyphs, calcGlyphBounds=not past_counts)
    # The deepest nesting and the most points, so that the maxp table is
    # consistent with the glyphs.
    fb.font["maxp"].maxComponentDepth = max(16, len(composites))
    if past_counts:
        _fix_extents(fb, glyphs, composites)
    return _finish(fb, name, {n: (1000, 0) for n in names})


def _composite_points(glyphs, composites):
    """The most points a composite expands to, counted without expanding it
    (nested composites grow as the power of their depth)."""
    points = {n: len(g.coordinates) for n, g in glyphs.items() if n not in composites}
    for n, parts in composites.items():
        points[n] = sum(points[base] for base, _, _ in parts)
    return max([0] + [points[n] for n in composites])


def _fix_extents(fb, glyphs, composites):
    """The extents and counts of a font whose composites expand past what
    its tables can count. fontTools would expand every composite to measure
    it (a time and memory that grow as the power of the depth) and then fail
    to write a count past 65,535; here each composite's box is its parts'
    boxes moved, and the counts stop at 65,535, as a crafted font has them."""
    fb.font.recalcBBoxes = False
    boxes = {}
    for n, g in glyphs.items():
        if n in composites:
            continue
        if g.numberOfContours > 0:
            g.recalcBounds(None)
            boxes[n] = (g.xMin, g.yMin, g.xMax, g.yMax)
    points = {n: len(g.coordinates) for n, g in glyphs.items() if n not in composites}
    contours = {n: max(g.numberOfContours, 0) for n, g in glyphs.items() if n not in composites}
    for n, parts in composites.items():
        moved = [(b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy)
                 for b, dx, dy in ((boxes[base], dx, dy) for base, dx, dy in parts if base in boxes)]
        if moved:
            boxes[n] = (min(b[0] for b in moved), min(b[1] for b in moved),
                        max(b[2] for b in moved), max(b[3] for b in moved))
            g = glyphs[n]
            g.xMin, g.yMin, g.xMax, g.yMax = boxes[n]
        points[n] = sum(points[base] for base, _, _ in parts)
        contours[n] = sum(contours[base] for base, _, _ in parts)
    maxp = fb.font["maxp"]
    simple = [n for n in glyphs if n not in composites]
    maxp.maxPoints = min(0xFFFF, max(points[n] for n in simple))
    maxp.maxContours = min(0xFFFF, max(contours[n] for n in simple))
    maxp.maxCompositePoints = min(0xFFFF, max(points[n] for n in composites))
    maxp.maxCompositeContours = min(0xFFFF, max(contours[n] for n in composites))
    maxp.maxComponentElements = max(len(parts) for parts in composites.values())
    head = fb.font["head"]
    every = list(boxes.values())
    head.xMin, head.yMin = min(b[0] for b in every), min(b[1] for b in every)
    head.xMax, head.yMax = max(b[2] for b in every), max(b[3] for b in every)


def cff_program(name, outlines, subrs=None, glyph_programs=None):
    """A bare CFF program (as a Type1C font file holds it) of the outlines,
    and of glyphs given as Type 2 programs (glyph_programs: {name: list of
    numbers and operator names}) that call the local subroutines subrs
    (lists of the same kind), numbered as the program calls them (the bias
    of their count taken off)."""
    from fontTools.misc.psCharStrings import T2CharString
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    glyph_programs = glyph_programs or {}
    every = dict(outlines)
    every.update({n: None for n in glyph_programs})
    fb, names = _builder(name, every, False)
    charstrings = {}
    pen = T2CharStringPen(500, None)
    charstrings[".notdef"] = pen.getCharString()
    for n, contours in outlines.items():
        pen = T2CharStringPen(1000, None)
        for contour in contours:
            pen.moveTo(contour[0])
            rest = contour[1:]
            i = 0
            while i < len(rest):
                if i + 3 <= len(rest) and i % 6 == 0:
                    pen.curveTo(rest[i], rest[i + 1], rest[i + 2])
                    i += 3
                else:
                    pen.lineTo(rest[i])
                    i += 1
            pen.closePath()
        charstrings[n] = pen.getCharString()
    for n, program in glyph_programs.items():
        charstrings[n] = T2CharString(program=list(program))
    fb.setupCFF(name, {"FullName": name}, charstrings, {})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    if subrs:
        from fontTools.cffLib import SubrsIndex
        index = SubrsIndex()
        for program in subrs:
            index.append(T2CharString(program=list(program)))
        top.Private.Subrs = index
        for n in glyph_programs:
            top.CharStrings[n].private = top.Private
    out = io.BytesIO()
    # The font's box is written as set up, not worked out by running every
    # glyph: a glyph of nested subroutine calls runs fan ** depth of them.
    fb.font.recalcBBoxes = False
    cff.compile(out, fb.font)
    return out.getvalue()


def subr_bias(count):
    return 107 if count < 1240 else 1131 if count < 33900 else 32768
