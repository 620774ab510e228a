#!/usr/bin/python3
"""Sweep of out-of-range and degenerate values through the PostScript
output: writes one small PDF per case (a graphics-state operator or
ExtGState key, a colour in some colour space, a text-state value, an image,
shading, pattern, form or page box with a value that is out of range,
non-finite or past PostScript's real range), converts it with psconvert at
every language level (also EPS and a PostScript form) and runs the result
through Ghostscript (-dSAFER, nullpage). Prints one line per case and
variant that fails (psconvert's exit code, or Ghostscript's first error
line) and a count at the end. Not a test: the test suite keeps a table of
the cases that stand for each class of failure.

  bench/pssweep.py PSCONVERT [-j JOBS] [-k] [-quick] [-only SUBSTRING ...] [-again OUTPUT]
      -k keeps the files of failing cases in ./pssweep-failures
      -quick converts at level 1, level 2 separable and level 3 only
      -again runs the cases that failed in an earlier run's OUTPUT
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# A real that the PDF reader takes as +infinity (more digits than a double
# holds), one past PostScript's real range, and a large one inside it.
INF = "1" + "0" * 400 + ".0"
NINF = "-" + INF
HUGE = "1" + "0" * 45 + ".0"
NHUGE = "-" + HUGE
BIG = "100000000000000000000.0"
TINY = "0.0000000001"

LABELS = {INF: "inf", NINF: "-inf", HUGE: "1e45", NHUGE: "-1e45", BIG: "1e20", TINY: "1e-10"}


def short(v):
    return LABELS.get(v, v)


VARIANTS = [
    ["-level1"], ["-level1sep"], ["-level2"], ["-level2sep"], ["-level3"], ["-level3sep"],
    ["-eps", "-level2"], ["-eps", "-level3sep"], ["-form", "-level3"],
]

PATH = "10 10 m 200 30 l 100 200 l h "
STROKE = PATH + "S "
FILL = PATH + "f "

FONT_RES = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
TEXT = "BT /F1 12 Tf 20 20 Td (Hello) Tj [(A) -200 (B)] TJ ET "

# Type 3 font with the given matrix and box, one glyph "a" drawing a box.
def type3(matrix="0.001 0 0 0.001 0 0", bbox="0 0 1000 1000", glyph="1000 0 0 0 750 750 d1 0 0 750 750 re f"):
    return ("/Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [%s] /FontMatrix [%s] "
            "/CharProcs << /a 20 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
            "/FirstChar 97 /LastChar 97 /Widths [1000] >> >>" % (bbox, matrix),
            {20: ("stream", "", glyph)})


def image_obj(entries, data):
    return ("stream", "/Type /XObject /Subtype /Image " + entries, data)


def cases():
    c = []

    def add(name, content, resources="", objects=None, page=""):
        c.append((name, content, resources, objects or {}, page))

    def gs(name, entries, content=STROKE):
        add(name, "/G0 gs " + content, "/ExtGState << /G0 << %s >> >>" % entries)

    # ---- line parameters, by operator and by ExtGState key ----
    for v in ["0", "-1", "-0.5", BIG, HUGE, INF, NINF]:
        add("w " + short(v), v + " w " + STROKE)
        gs("LW " + short(v), "/LW " + v)
    for v in ["0.3", "0", "-5", "0.9999", BIG, HUGE, INF, NINF]:
        add("M " + short(v), v + " M " + STROKE)
        gs("ML " + short(v), "/ML " + v)
    for v in ["-1", "3", "5", "100", "-2147483648"]:
        add("J " + v, v + " J " + STROKE)
        add("j " + v, v + " j " + STROKE)
        gs("LC " + v, "/LC " + v)
        gs("LJ " + v, "/LJ " + v)
    for v in ["-1", "0", "0.1", "101", "1000", BIG, INF, NINF]:
        add("i " + short(v), v + " i " + STROKE)
        gs("FL " + short(v), "/FL " + v)
    dashes = [
        ("[0 0] 0", "all zero"), ("[0] 0", "one zero"), ("[-1 2] 0", "negative"),
        ("[-3 -3] 0", "all negative"), ("[1 -1] 0", "negative second"),
        ("[" + TINY + " " + TINY + "] 0", "rounds to zero"),
        ("[" + INF + " 1] 0", "infinite entry"), ("[" + HUGE + " 1] 0", "huge entry"),
        ("[3 3] " + INF, "infinite phase"), ("[3 3] " + HUGE, "huge phase"),
        ("[3 3] -5", "negative phase"), ("[1 0] 0", "zero second"),
        ("[(a) 2] 0", "non-number"), ("[" + BIG + " " + BIG + "] 0", "big entries"),
        ("[" + " ".join(["1"] * 70000) + "] 0", "70000 entries"),
    ]
    for d, what in dashes:
        add("d " + what, d + " d " + STROKE)
        arr, phase = d.rsplit(" ", 1)
        gs("D " + what, "/D [%s %s]" % (arr, phase))
    gs("D not an array", "/D [3 (x)]")

    # ---- path coordinates and matrices ----
    for v in [BIG, HUGE, INF, NINF]:
        add("m l " + short(v), "0 0 m %s %s l 100 0 l h f 10 10 m 20 %s l S" % (v, v, v))
        add("re " + short(v), "0 0 %s %s re f" % (v, v))
        add("c " + short(v), "0 0 m %s 0 0 %s 50 50 c S" % (v, v))
        add("cm " + short(v), "%s 0 0 %s 0 0 cm %s" % (v, v, STROKE))
        add("cm translate " + short(v), "1 0 0 1 %s %s cm %s" % (v, v, FILL))
    add("cm singular", "0 0 0 0 0 0 cm " + STROKE + FILL + TEXT, FONT_RES)
    add("cm singular then shading", "0 0 0 0 0 0 cm /Sh0 sh",
        "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>")
    add("cm tiny", "1e-20 0 0 1e-20 0 0 cm " + STROKE)
    add("cm tiny", TINY + " 0 0 " + TINY + " 0 0 cm " + STROKE + FILL + TEXT, FONT_RES)
    add("W singular", "0 0 0 0 0 0 cm " + PATH + "W n 0 0 10 10 re f")

    # ---- colours ----
    for op, n in [("g", 1), ("G", 1), ("rg", 3), ("RG", 3), ("k", 4), ("K", 4)]:
        for v in ["1.5", "-1", BIG, HUGE, INF, NINF]:
            add("%s %s" % (op, short(v)), " ".join([v] * n) + " %s %s %s" % (op, STROKE, FILL))
    spaces = {
        "CalGray": "[/CalGray << /WhitePoint [0.95 1 1.09] /Gamma 2.2 >>]",
        "CalGray gamma 0": "[/CalGray << /WhitePoint [0.95 1 1.09] /Gamma 0 >>]",
        "CalGray gamma -1": "[/CalGray << /WhitePoint [0.95 1 1.09] /Gamma -1 >>]",
        "CalGray gamma inf": "[/CalGray << /WhitePoint [0.95 1 1.09] /Gamma %s >>]" % INF,
        "CalGray white huge": "[/CalGray << /WhitePoint [%s 1 %s] >>]" % (HUGE, INF),
        "CalGray white zero": "[/CalGray << /WhitePoint [0 0 0] >>]",
        "CalGray black neg": "[/CalGray << /WhitePoint [0.95 1 1.09] /BlackPoint [-1 -1 -1] >>]",
        "CalRGB": "[/CalRGB << /WhitePoint [0.95 1 1.09] /Gamma [2.2 2.2 2.2] >>]",
        "CalRGB matrix inf": "[/CalRGB << /WhitePoint [0.95 1 1.09] /Matrix [%s 0 0 0 %s 0 0 0 1] >>]" % (INF, HUGE),
        "CalRGB gamma neg": "[/CalRGB << /WhitePoint [0.95 1 1.09] /Gamma [-1 0 %s] >>]" % INF,
        "Lab": "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-100 100 -100 100] >>]",
        "Lab reversed": "[/Lab << /WhitePoint [0.95 1 1.09] /Range [100 -100 50 -50] >>]",
        "Lab empty range": "[/Lab << /WhitePoint [0.95 1 1.09] /Range [0 0 0 0] >>]",
        "Lab range inf": "[/Lab << /WhitePoint [0.95 1 1.09] /Range [%s %s %s %s] >>]" % (NINF, INF, NHUGE, HUGE),
        "Lab white zero": "[/Lab << /WhitePoint [0 0 0] >>]",
        "ICC N3": "[/ICCBased 21 0 R]",
        "ICC N1 range": "[/ICCBased 22 0 R]",
        "Indexed": "[/Indexed /DeviceRGB 1 <ff000000ff00>]",
        "Indexed hival 300": "[/Indexed /DeviceRGB 300 <ff000000ff00>]",
        "Indexed hival -1": "[/Indexed /DeviceRGB -1 <ff000000ff00>]",
        "Indexed Lab": "[/Indexed [/Lab << /WhitePoint [0.95 1 1.09] /Range [0 0 0 0] >>] 1 <ff000000ff00>]",
        "Indexed Lab reversed": "[/Indexed [/Lab << /WhitePoint [0.95 1 1.09] /Range [100 -100 50 -50] >>] 1 <ff000000ff00>]",
        "Separation": "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]",
        "Separation exp inf": "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [%s 0 0 0] /N %s >>]" % (INF, HUGE),
        "Separation exp neg": "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] /N -1 >>]",
        "Separation exp half": "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] /N 0.5 >>]",
        "Separation domain 0": "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 0] /C0 [0] /C1 [1] /N 1 >>]",
        "Separation domain inf": "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [%s %s] /C0 [0] /C1 [1] /N 1 >>]" % (NINF, INF),
        "Separation sampled": "[/Separation /Spot /DeviceRGB 23 0 R]",
        "Separation sampled inf": "[/Separation /Spot /DeviceRGB 24 0 R]",
        "Separation calc": "[/Separation /Spot /DeviceGray 25 0 R]",
        "Separation calc div": "[/Separation /Spot /DeviceGray 26 0 R]",
        "Separation stitch": "[/Separation /Spot /DeviceGray << /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] /Bounds [0.5] /Encode [0 1 %s %s] >>]" % (NINF, INF),
        "Separation stitch flat": "[/Separation /Spot /DeviceGray << /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] /Bounds [0] /Encode [0 1 0 1] >>]",
        "Separation All": "[/Separation /All /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>]",
        "Separation None": "[/Separation /None /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>]",
        "DeviceN": "[/DeviceN [/A /B] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 19 >> ]",
        "DeviceN calc": "[/DeviceN [/A /B] /DeviceCMYK 27 0 R]",
        "DeviceN Lab": "[/DeviceN [/A] [/Lab << /WhitePoint [0.95 1 1.09] >>] << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [100 %s %s] /N 1 >>]" % (INF, NHUGE),
        "Indexed DeviceN": "[/Indexed [/DeviceN [/A] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [%s] /N 1 >>] 1 <00ff>]" % INF,
    }
    common = {
        21: ("stream", "/N 3 /Alternate /DeviceRGB", "x"),
        22: ("stream", "/N 1 /Range [%s %s] /Alternate /DeviceGray" % (NHUGE, HUGE), "x"),
        23: ("stream", "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8", "\x00\x00\x00\xff\xff\xff"),
        24: ("stream", "/FunctionType 0 /Domain [0 1] /Range [%s %s 0 1 0 1] /Decode [%s %s 0 1 0 1] /Encode [0 %s] /Size [2] /BitsPerSample 8" % (NINF, INF, NHUGE, HUGE, INF), "\x00\x00\x00\xff\xff\xff"),
        25: ("stream", "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 2 exp }"),
        26: ("stream", "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 0 div 1e30 1e30 mul 1e30 mul ln }"),
        27: ("stream", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 }"),
    }
    for name, space in spaces.items():
        objs = dict(common)
        res = "/ColorSpace << /CS0 %s >>" % space
        for vals in [["5"] * 4, ["-5"] * 4, [INF] * 4, [NHUGE] * 4, ["300"], []]:
            what = "%s %s" % (name, short(vals[0]) if vals else "no operands")
            add("cs " + what, "/CS0 cs /CS0 CS %s sc %s SC %s scn %s SCN %s %s"
                % (" ".join(vals), " ".join(vals), " ".join(vals), " ".join(vals), STROKE, FILL), res, objs)
    add("cs unknown", "/Nope cs 0.5 sc " + FILL)
    # Patterns in a Pattern space, coloured and uncoloured.
    def pattern(paint=1, bbox="0 0 10 10", xs="10", ys="10", matrix="1 0 0 1 0 0", body="0 0 5 5 re f"):
        return {30: ("stream", "/PatternType 1 /PaintType %d /TilingType 1 /BBox [%s] /XStep %s /YStep %s /Matrix [%s] /Resources << >>"
                     % (paint, bbox, xs, ys, matrix), body)}
    pres = "/Pattern << /P0 30 0 R >> /ColorSpace << /PU [/Pattern /DeviceRGB] /PL [/Pattern [/Lab << /WhitePoint [1 1 1] >>]] >>"
    for label, kw in [
        ("plain", {}), ("xstep 0", {"xs": "0"}), ("ystep neg", {"ys": "-10"}),
        ("xstep inf", {"xs": INF}), ("xstep huge", {"xs": HUGE}), ("xstep tiny", {"xs": TINY, "ys": TINY}),
        ("bbox empty", {"bbox": "0 0 0 0"}), ("bbox inf", {"bbox": "%s %s %s %s" % (NINF, NINF, INF, INF)}),
        ("bbox huge", {"bbox": "0 0 %s %s" % (HUGE, HUGE)}), ("bbox reversed", {"bbox": "10 10 0 0"}),
        ("matrix singular", {"matrix": "0 0 0 0 0 0"}), ("matrix inf", {"matrix": "%s 0 0 %s 0 0" % (INF, INF)}),
        ("matrix huge", {"matrix": "%s 0 0 %s %s %s" % (HUGE, HUGE, HUGE, HUGE)}),
        ("matrix tiny", {"matrix": "%s 0 0 %s 0 0" % (TINY, TINY)}),
        ("paint 2", {"paint": 2}), ("paint 3", {"paint": 3}),
    ]:
        objs = pattern(**kw)
        add("pattern " + label, "/Pattern cs /P0 scn /Pattern CS /P0 SCN %s %s" % (FILL, STROKE), pres, objs)
        add("pattern uncoloured " + label, "/PU cs 2 -1 %s /P0 scn %s" % (INF, FILL), pres, objs)
        add("pattern lab " + label, "/PL cs 200 -300 %s /P0 scn %s" % (INF, FILL), pres, objs)
    add("pattern missing", "/Pattern cs /Nope scn " + FILL, pres, pattern())

    # ---- text state ----
    for op, fmt in [("Tz", "%s Tz"), ("Tc", "%s Tc"), ("Tw", "%s Tw"), ("TL", "%s TL T*"), ("Ts", "%s Ts"),
                    ("Tf", "/F1 %s Tf"), ("Td", "%s %s Td"), ("TD", "%s %s TD"),
                    ("Tm", "%s 0 0 %s 0 0 Tm"), ("Tm translate", "1 0 0 1 %s %s Tm"),
                    ("TJ", "[(A) %s (B)] TJ"), ("quote", "%s %s (x) \""), ("apostrophe", "%s TL (x) '")]:
        for v in ["0", "-100", BIG, HUGE, INF, NINF, TINY]:
            args = tuple([v] * fmt.count("%s"))
            add("%s %s" % (op, short(v)), "BT /F1 12 Tf 20 20 Td " + (fmt % args) + " (Hello) Tj [(A) -200 (B)] TJ ET", FONT_RES)
    for v in ["8", "-1", "7", "2147483647", "3"]:
        add("Tr " + v, "BT /F1 12 Tf 20 20 Td %s Tr (Hello) Tj ET 0 0 10 10 re f" % v, FONT_RES)
    add("Tm singular", "BT /F1 12 Tf 0 0 0 0 0 0 Tm (Hello) Tj [(A) -200 (B)] TJ ET", FONT_RES)
    add("Tm singular clip", "BT /F1 12 Tf 0 0 0 0 0 0 Tm 7 Tr (Hello) Tj ET 0 0 10 10 re f", FONT_RES)
    add("Tz 0 clip", "BT /F1 12 Tf 0 Tz 7 Tr (Hello) Tj ET 0 0 10 10 re f", FONT_RES)
    add("Tf 0 clip", "BT /F1 0 Tf 7 Tr (Hello) Tj ET 0 0 10 10 re f", FONT_RES)
    add("Tf 0 TJ", "BT /F1 0 Tf [(A) -200 (B)] TJ ET", FONT_RES)
    for label, mat, box, glyph in [
        ("plain", "0.001 0 0 0.001 0 0", "0 0 1000 1000", None),
        ("matrix singular", "0 0 0 0 0 0", "0 0 1000 1000", None),
        ("matrix inf", "%s 0 0 %s 0 0" % (INF, INF), "0 0 1000 1000", None),
        ("matrix huge", "%s 0 0 %s 0 0" % (HUGE, HUGE), "0 0 1000 1000", None),
        ("bbox inf", "0.001 0 0 0.001 0 0", "%s %s %s %s" % (NINF, NINF, INF, INF), None),
        ("d1 inf", "0.001 0 0 0.001 0 0", "0 0 1000 1000", "%s 0 %s %s %s %s d1 0 0 750 750 re f" % (INF, NINF, NINF, INF, INF)),
        ("d1 huge", "0.001 0 0 0.001 0 0", "0 0 1000 1000", "%s 0 0 0 %s %s d1 0 0 750 750 re f" % (HUGE, HUGE, HUGE)),
        ("d0 inf", "0.001 0 0 0.001 0 0", "0 0 1000 1000", "%s %s d0 0 0 750 750 re f" % (INF, NINF)),
        ("glyph huge", "0.001 0 0 0.001 0 0", "0 0 1000 1000", "1000 0 d0 0 0 %s %s re f %s w 0 0 m 1 1 l S" % (HUGE, INF, INF)),
    ]:
        res, objs = type3(mat, box, glyph) if glyph else type3(mat, box)
        add("Type 3 " + label, "BT /T3 12 Tf 20 20 Td (aaa) Tj ET", res, objs)
        add("Type 3 clip " + label, "BT /T3 12 Tf 20 20 Td 7 Tr (aaa) Tj ET 0 0 9 9 re f", res, objs)

    # ---- images ----
    gray = "\x80" * 4
    for label, entries, data in [
        ("plain", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", gray),
        ("decode inf", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [%s %s]" % (NINF, INF), gray),
        ("decode huge", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [%s %s]" % (HUGE, NHUGE), gray),
        ("decode short", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1]", "\x80" * 12),
        ("decode odd", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0 5]", gray),
        ("decode strings", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [(a) (b)]", gray),
        ("indexed decode", "/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8 /Decode [0 %s]" % INF, gray),
        ("indexed decode big", "/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8 /Decode [300 -300]", gray),
        ("lab decode", "/Width 2 /Height 2 /ColorSpace [/Lab << /WhitePoint [1 1 1] /Range [0 0 0 0] >>] /BitsPerComponent 8 /Decode [0 %s 0 0 0 0]" % INF, "\x80" * 12),
        ("separation", "/Width 2 /Height 2 /ColorSpace [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >>] /BitsPerComponent 8 /Decode [%s 1]" % NINF, gray),
        ("devicen", "/Width 2 /Height 2 /ColorSpace [/DeviceN [/A /B] /DeviceRGB << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 20 >>] /BitsPerComponent 8 /Decode [0 %s 0 1]" % INF, "\x80" * 8),
        ("mask decode 1 1", "/Width 2 /Height 2 /ImageMask true /Decode [1 1]", "\xff\xff"),
        ("mask decode inf", "/Width 2 /Height 2 /ImageMask true /Decode [%s 0]" % INF, "\xff\xff"),
        ("colour key inf", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [%s %s]" % (NINF, INF), gray),
        ("colour key huge", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [-300 %s]" % HUGE, gray),
        ("wide", "/Width 70000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x55" * 8750),
        ("tall", "/Width 1 /Height 70000 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x55" * 70000),
        ("bpc 16", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16", "\x80" * 8),
        ("bpc 3", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 3", "\x80" * 2),
    ]:
        objs = {40: image_obj(entries, data)}
        res = "/XObject << /Im0 40 0 R >>"
        add("image " + label, "q 100 0 0 100 10 10 cm /Im0 Do Q", res, objs)
        add("image singular " + label, "q 0 0 0 0 0 0 cm /Im0 Do Q", res, objs)
        add("image huge " + label, "q %s 0 0 %s 0 0 cm /Im0 Do Q" % (HUGE, HUGE), res, objs)
        add("image in Type 3 " + label, "BT /T3 12 Tf 20 20 Td (a) Tj ET", type3(glyph="1000 0 d0 q 500 0 0 500 0 0 cm /Im0 Do Q")[0] + " " + res,
            {**type3(glyph="1000 0 d0 q 500 0 0 500 0 0 cm /Im0 Do Q")[1], **objs})
    add("inline image decode inf", "q 100 0 0 100 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 /D [%s 0] ID \x80\x80\x80\x80 EI Q" % INF)
    add("inline mask singular", "q 0 0 0 0 0 0 cm BI /W 2 /H 2 /IM true ID \xff\xff EI Q")
    add("image mask with pattern", "/Pattern cs /P0 scn q 100 0 0 100 0 0 cm BI /W 2 /H 2 /IM true ID \xff\xff EI Q", pres, pattern())
    add("smask matte", "q 100 0 0 100 0 0 cm /Im0 Do Q", "/XObject << /Im0 40 0 R >>",
        {40: image_obj("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 41 0 R", gray),
         41: image_obj("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [%s] /Decode [%s 0]" % (INF, INF), gray)})
    add("explicit mask", "q 100 0 0 100 0 0 cm /Im0 Do Q", "/XObject << /Im0 40 0 R >>",
        {40: image_obj("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 41 0 R", gray),
         41: image_obj("/Width 2 /Height 2 /ImageMask true /Decode [%s 5]" % INF, "\xff\xff")})

    # ---- shadings ----
    fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
    shadings = {
        "axial": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function %s" % fn,
        "axial same points": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [50 50 50 50] /Function %s" % fn,
        "axial coords inf": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [%s 0 %s 0] /Function %s" % (NINF, INF, fn),
        "axial coords huge": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [%s 0 %s 0] /Function %s" % (NHUGE, HUGE, fn),
        "axial domain 0": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Domain [0 0] /Function %s" % fn,
        "axial domain inf": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Domain [%s %s] /Function %s" % (NINF, INF, fn),
        "axial domain reversed": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Domain [1 0] /Extend [true true] /Function %s" % fn,
        "axial extend": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Extend [true true] /Function %s" % fn,
        "axial bbox inf": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /BBox [%s %s %s %s] /Function %s" % (NINF, NINF, INF, INF, fn),
        "axial bbox huge": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /BBox [0 0 %s %s] /Function %s" % (HUGE, HUGE, fn),
        "axial background": "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Background [%s -5 5] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>" % INF,
        "axial fn exp neg": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >>",
        "axial fn exp huge": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N %s >>" % (NHUGE, HUGE, HUGE),
        "axial fn domain 0": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 0] /C0 [0] /C1 [1] /N 1 >>",
        "axial fn sampled": "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 24 0 R",
        "axial fn calc": "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 26 0 R",
        "axial separation": "/ShadingType 2 /ColorSpace [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >>] /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >>" % (NINF, INF),
        "axial lab": "/ShadingType 2 /ColorSpace [/Lab << /WhitePoint [1 1 1] /Range [0 0 0 0] >>] /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 %s 0] /C1 [100 %s 0] /N 1 >>" % (NINF, INF),
        "radial": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 50] /Function %s" % fn,
        "radial neg r": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 -10 50 50 -50] /Extend [true true] /Function %s" % fn,
        "radial zero r": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 0] /Extend [true true] /Function %s" % fn,
        "radial inf": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [%s 50 0 50 %s %s] /Extend [true true] /Function %s" % (INF, NINF, INF, fn),
        "radial huge": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [%s 50 0 50 %s %s] /Extend [true true] /Function %s" % (HUGE, NHUGE, HUGE, fn),
        "radial domain 0": "/ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 50] /Domain [0 0] /Extend [true true] /Function %s" % fn,
        "function": "/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] /Function 28 0 R",
        "function matrix singular": "/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [0 0 0 0 0 0] /Function 28 0 R",
        "function matrix inf": "/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [%s 0 0 %s 0 0] /Function 28 0 R" % (INF, INF),
        "function domain inf": "/ShadingType 1 /ColorSpace /DeviceGray /Domain [%s %s 0 0] /Matrix [100 0 0 100 0 0] /Function 28 0 R" % (NINF, INF),
        "function domain huge": "/ShadingType 1 /ColorSpace /DeviceGray /Domain [%s %s 0 1] /Function 28 0 R" % (NHUGE, HUGE),
        "gouraud": "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 %s 0 %s 0 1] " % (INF, HUGE),
        "mesh": "/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 %s 0 %s 0 1] " % (INF, HUGE),
    }
    shobjs = dict(common)
    shobjs[28] = ("stream", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")
    shobjs[29] = ("stream", "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 %s 0 %s 0 1]" % (INF, HUGE),
                  "\x00\x00\x00\x00\x00\xff\x00\x80\x00\x00\xff\xff")
    shobjs[31] = ("stream", "/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 %s 0 %s 0 1]" % (INF, HUGE),
                  "\x00" + "".join(chr(i * 20) + chr(i * 7 % 256) for i in range(12)) + "\x00\x40\x80\xff")
    for name, body in shadings.items():
        if name == "gouraud":
            ref = "29 0 R"
        elif name == "mesh":
            ref = "31 0 R"
        else:
            ref = "<< %s >>" % body
        res = "/Shading << /Sh0 %s >> /Pattern << /SP 32 0 R >>" % ref
        objs = dict(shobjs)
        objs[32] = ("dict", "<< /PatternType 2 /Shading %s /Matrix [1 0 0 1 0 0] >>" % ref)
        add("sh " + name, "q 50 50 300 300 re W n 2 0 0 2 0 0 cm /Sh0 sh Q", res, objs)
        add("shading pattern " + name, "/Pattern cs /SP scn 0 0 300 300 re f", res, objs)
    add("shading pattern matrix inf", "/Pattern cs /SP scn 0 0 300 300 re f",
        "/Pattern << /SP << /PatternType 2 /Shading << %s >> /Matrix [%s 0 0 0 %s %s] >> >>" % (shadings["axial"], INF, HUGE, NINF), {})

    # ---- forms ----
    for label, entries in [
        ("matrix singular", "/BBox [0 0 100 100] /Matrix [0 0 0 0 0 0]"),
        ("matrix inf", "/BBox [0 0 100 100] /Matrix [%s 0 0 %s %s 0]" % (INF, INF, NINF)),
        ("matrix huge", "/BBox [0 0 100 100] /Matrix [%s 0 0 %s 0 0]" % (HUGE, HUGE)),
        ("bbox inf", "/BBox [%s %s %s %s]" % (NINF, NINF, INF, INF)),
        ("bbox huge", "/BBox [%s %s %s %s]" % (NHUGE, NHUGE, HUGE, HUGE)),
        ("bbox empty", "/BBox [0 0 0 0]"),
        ("group", "/BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB >>"),
    ]:
        objs = {50: ("stream", "/Type /XObject /Subtype /Form " + entries, "0 0 50 50 re f")}
        add("form " + label, "/Fm0 Do", "/XObject << /Fm0 50 0 R >>", objs)

    # ---- page boxes ----
    for label, page in [
        ("media huge", "/MediaBox [0 0 %s %s]" % (HUGE, HUGE)),
        ("media inf", "/MediaBox [%s %s %s %s]" % (NINF, NINF, INF, INF)),
        ("media empty", "/MediaBox [0 0 0 0]"),
        ("media reversed", "/MediaBox [612 792 0 0]"),
        ("media tiny", "/MediaBox [0 0 %s %s]" % (TINY, TINY)),
        ("media big", "/MediaBox [0 0 %s %s]" % (BIG, BIG)),
        ("crop outside", "/MediaBox [0 0 612 792] /CropBox [1000 1000 2000 2000]"),
        ("crop inf", "/MediaBox [0 0 612 792] /CropBox [0 0 %s %s]" % (INF, INF)),
        ("rotate 45", "/MediaBox [0 0 612 792] /Rotate 45"),
        ("rotate -90", "/MediaBox [0 0 612 792] /Rotate -90"),
        ("rotate huge", "/MediaBox [0 0 612 792] /Rotate 2147483647"),
        ("userunit inf", "/MediaBox [0 0 612 792] /UserUnit %s" % INF),
        ("userunit 0", "/MediaBox [0 0 612 792] /UserUnit 0"),
        ("userunit tiny", "/MediaBox [0 0 612 792] /UserUnit %s" % TINY),
        ("userunit huge", "/MediaBox [0 0 612 792] /UserUnit %s" % HUGE),
    ]:
        add("page " + label, STROKE + TEXT, FONT_RES, None, page)

    # ---- transfer functions ----
    for label, tr in [
        ("exp neg", "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >>"),
        ("exp inf", "<< /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >>" % (NINF, INF)),
        ("array", "[<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >> /Identity /Identity /Identity]"),
        ("sampled", "23 0 R"),
    ]:
        add("TR " + label, "/G0 gs " + FILL + STROKE, "/ExtGState << /G0 << /TR %s >> >>" % tr, dict(common))

    # ---- annotations ----
    add("annotation border", FILL, "", {60: ("dict", "<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] /Border [0 0 %s [%s 0]] /C [%s 2 -1] >>" % (INF, NINF, INF))},
        "/Annots [60 0 R]")
    return c


def build_pdf(content, resources, objects, page):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}

    def obj(num, body):
        offsets[num] = len(out)
        out.extend(b"%d 0 obj\n" % num)
        out.extend(body)
        out.extend(b"\nendobj\n")

    def stream(num, entries, data):
        data = data.encode("latin-1")
        obj(num, b"<< " + entries.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    if "/MediaBox" not in page:
        page = "/MediaBox [0 0 612 792] " + page
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    obj(3, ("<< /Type /Page /Parent 2 0 R %s /Resources << %s >> /Contents 4 0 R >>" % (page, resources)).encode("latin-1"))
    stream(4, "", content)
    for num, entry in sorted(objects.items()):
        if entry[0] == "stream":
            stream(num, entry[1], entry[2])
        else:
            obj(num, entry[1].encode("latin-1"))
    size = max(offsets) + 1
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % size)
    for n in range(1, size):
        if n in offsets:
            out.extend(b"%010d 00000 n \n" % offsets[n])
        else:
            out.extend(b"0000000000 65535 f \n")
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
    return bytes(out)


def run_case(psconvert, tmp, index, case, variants):
    name, content, resources, objects, page = case
    pdf = os.path.join(tmp, "case%d.pdf" % index)
    with open(pdf, "wb") as f:
        f.write(build_pdf(content, resources, objects, page))
    failures = []
    for variant in variants:
        out = os.path.join(tmp, "case%d%s.ps" % (index, "".join(variant)))
        try:
            r = subprocess.run([psconvert] + variant + [pdf, out], capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            failures.append((variant, "psconvert timeout"))
            continue
        if r.returncode != 0:
            failures.append((variant, "psconvert exit %d %s" % (r.returncode, r.stderr.decode(errors="replace").strip()[:100])))
            continue
        try:
            g = subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", out],
                               capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            failures.append((variant, "gs timeout"))
            continue
        text = (g.stdout + g.stderr).decode(errors="replace")
        if g.returncode != 0 or "Error:" in text:
            line = next((l for l in text.splitlines() if "Error" in l), text.strip()[:100])
            failures.append((variant, "gs: " + line.strip()))
    return index, name, failures


def main():
    sys.stdout.reconfigure(line_buffering=True)
    args = sys.argv[1:]
    psconvert = os.path.abspath(args.pop(0))
    jobs = 4
    keep = False
    only = []
    again = None
    variants = VARIANTS
    while args:
        a = args.pop(0)
        if a == "-j":
            jobs = int(args.pop(0))
        elif a == "-k":
            keep = True
        elif a == "-quick":
            variants = [["-level1"], ["-level2sep"], ["-level3"]]
        elif a == "-again":
            with open(args.pop(0)) as f:
                again = {line[:40].strip() for line in f if len(line) > 40}
        elif a == "-only":
            only.append(args.pop(0))
    all_cases = [c for c in cases() if (not only or any(o in c[0] for o in only))
                 and (again is None or c[0] in again)]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = [pool.submit(run_case, psconvert, tmp, i, c, variants) for i, c in enumerate(all_cases)]
            for fut in concurrent.futures.as_completed(futures):
                index, name, failures = fut.result()
                if failures:
                    failed += 1
                    for variant, why in failures:
                        print("%-40s %-20s %s" % (name, " ".join(variant), why))
                    if keep:
                        os.makedirs("pssweep-failures", exist_ok=True)
                        shutil.copy(os.path.join(tmp, "case%d.pdf" % index),
                                    os.path.join("pssweep-failures", "%03d.pdf" % index))
    print("%d of %d cases fail" % (failed, len(all_cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
