#!/usr/bin/python3
"""Builds the seed inputs of the fuzz targets into OUTDIR/<target>/.

Sources: the PDF files of the shared corpus (whole files; their raw streams,
sorted by their only filter and prefixed with the parameter bytes the filter
targets read), and installed fonts (Type 1, the CFF tables of OpenType fonts,
TrueType). Needs qpdf; fontTools is used when present.

usage: make_seeds.py CORPUSDIR OUTDIR
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

MAX_SEED = 1 << 20          # larger inputs slow fuzzing down more than they help
PER_TARGET = 200


def write_seed(outdir, target, name, data):
    if not data or len(data) > MAX_SEED:
        return
    folder = os.path.join(outdir, target)
    os.makedirs(folder, exist_ok=True)
    if len(os.listdir(folder)) >= PER_TARGET:
        return
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def as_int(value, default):
    return value if isinstance(value, int) else default


def param_bytes(filt, parms):
    """The leading bytes through which a filter target picks its parameters
    (see fuzz/targets/FilterFuzz.cpp); 0 picks the defaults."""
    parms = parms if isinstance(parms, dict) else {}
    if filt == "/FlateDecode":
        return b"\x00"
    if filt == "/LZWDecode":
        return bytes([0, 1 if as_int(parms.get("/EarlyChange"), 1) == 0 else 0])
    if filt == "/DCTDecode":
        return b"\x00"
    if filt == "/CCITTFaxDecode":
        k = max(-8, min(7, as_int(parms.get("/K"), 0)))
        columns = max(1, min(2048, as_int(parms.get("/Columns"), 1728))) - 1
        flags = columns >> 8 & 7
        if parms.get("/EncodedByteAlign") is True:
            flags |= 0x08
        if parms.get("/EndOfLine") is True:
            flags |= 0x10
        rows = 0
        if parms.get("/EndOfBlock") is False:
            flags |= 0x20
            rows = max(1, min(256, as_int(parms.get("/Rows"), 1))) - 1
        if parms.get("/BlackIs1") is True:
            flags |= 0x40
        return bytes([k & 0xFF, columns & 0xFF, flags, rows])
    return b""


TARGET_OF_FILTER = {
    "/FlateDecode": "flate", "/LZWDecode": "lzw", "/ASCII85Decode": "ascii85",
    "/ASCIIHexDecode": "asciihex", "/RunLengthDecode": "runlength",
    "/CCITTFaxDecode": "ccitt", "/DCTDecode": "dct",
    "/JBIG2Decode": "jbig2", "/JPXDecode": "jpx",
}


def streams_of(pdf, work):
    prefix = os.path.join(work, "s")
    out = os.path.join(work, "out.json")
    r = subprocess.run(["qpdf", "--json=2", "--decode-level=none", "--json-stream-data=file",
                        "--json-stream-prefix=" + prefix, pdf, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode not in (0, 3) or not os.path.exists(out):
        return
    try:
        with open(out) as f:
            doc = json.load(f)
    except ValueError:  # qpdf writes broken JSON for a few damaged files
        return
    objects = doc.get("qpdf", [None, {}])[1]
    # ToUnicode CMaps, decoded, for the ToUnicode target (a leading byte
    # picks 16-bit codes).
    for key, value in objects.items():
        d = value.get("value") if isinstance(value, dict) else None
        ref = d.get("/ToUnicode") if isinstance(d, dict) else None
        if isinstance(ref, str) and ref.endswith(" R"):
            r = subprocess.run(["qpdf", "--show-object=" + ref.split()[0], "--filtered-stream-data", pdf],
                               capture_output=True)
            if r.returncode in (0, 3) and r.stdout:
                yield "tounicode", "tu" + ref.split()[0], b"\x01" + r.stdout
    # Functions, shadings and colour spaces as PDF text (a stream's raw data
    # after "stream"), for the content-object targets.
    shown = 0
    for key, value in objects.items():
        if shown >= 24 or not isinstance(value, dict):
            continue
        body = value.get("value")
        if body is None and "stream" in value:
            body = value["stream"].get("dict")
        target = None
        if isinstance(body, dict) and "/FunctionType" in body:
            target = "function"
        elif isinstance(body, dict) and "/ShadingType" in body:
            target = "shading"
        elif isinstance(body, list) and body and body[0] in (
                "/ICCBased", "/Indexed", "/Separation", "/DeviceN", "/Lab", "/CalRGB", "/CalGray"):
            target = "colorspace"
        if not target:
            continue
        number = key.split(":")[1].split()[0]
        shown += 1
        r = subprocess.run(["qpdf", "--show-object=" + number, pdf], capture_output=True)
        if r.returncode not in (0, 3) or not r.stdout:
            continue
        seed = r.stdout
        if "stream" in value:
            d = subprocess.run(["qpdf", "--show-object=" + number, "--raw-stream-data", pdf],
                               capture_output=True)
            seed += b"\nstream\n" + d.stdout
        yield target, "obj" + number, seed
    for key, value in objects.items():
        stream = value.get("stream") if isinstance(value, dict) else None
        if not stream or "datafile" not in stream:
            continue
        d = stream.get("dict", {})
        filt = d.get("/Filter")
        parms = d.get("/DecodeParms")
        if isinstance(filt, list):
            if len(filt) != 1:
                continue
            filt = filt[0]
            parms = parms[0] if isinstance(parms, list) and parms else parms
        if filt not in TARGET_OF_FILTER:
            continue
        with open(stream["datafile"], "rb") as f:
            yield TARGET_OF_FILTER[filt], key, param_bytes(filt, parms) + f.read()


def main():
    corpus, outdir = sys.argv[1], sys.argv[2]
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    pdfs = sorted(glob.glob(os.path.join(corpus, "**", "*.pdf"), recursive=True))
    for i, pdf in enumerate(pdfs):
        with open(pdf, "rb") as f:
            data = f.read()
        base = "%03d-%s" % (i, os.path.basename(pdf))
        write_seed(outdir, "document", base, data)
        write_seed(outdir, "object_parser", base, data)
        with tempfile.TemporaryDirectory() as work:
            for target, key, stream in streams_of(pdf, work):
                write_seed(outdir, target, base + "-" + key.replace(" ", "_").replace(":", ""), stream)

    # Page content streams (decoded) for the content-stream targets, and a
    # few that name the resources those targets' page provides.
    try:
        import pikepdf
        for i, pdf in enumerate(pdfs):
            try:
                with pikepdf.open(pdf) as doc:
                    for n, page in enumerate(doc.pages[:2]):
                        contents = page.obj.get("/Contents")
                        parts = contents if isinstance(contents, pikepdf.Array) else [contents]
                        data = b"\n".join(p.read_bytes() for p in parts if p is not None)
                        for target in ("content_recording", "content_raster"):
                            write_seed(outdir, target, "%03d-p%d" % (i, n + 1), data[:1 << 16])
                        # The PostScript target: an output kind, then the page.
                        write_seed(outdir, "postscript", "%03d-p%d" % (i, n + 1),
                                   bytes([i % 8]) + data[:1 << 14])
            except Exception:  # damaged or encrypted files give no seed
                pass
    except ImportError:
        pass
    own = [b"BT /F1 12 Tf 10 10 Td (Hello) Tj /F3 10 Tf 2 Tr (ab) Tj /F4 9 Tf <00410042> Tj ET",
           b"q 50 0 0 50 10 10 cm /Im1 Do Q q 80 0 0 20 0 0 cm /Im2 Do Q /Fm1 Do",
           b"/Sh1 sh /CS3 cs 0 1 0 /P2 scn /Pattern cs /P1 scn 0 0 100 100 re f /P3 scn "
           b"10 10 50 50 re f",
           b"/G1 gs /G2 gs /CS1 cs 1 sc 0 0 50 50 re f /CS2 CS 0.5 SC 5 w 0 0 m 90 90 l S",
           b"/OC /OC1 BDC 0 0 50 50 re f EMC BI /W 2 /H 2 /CS /G /BPC 8 ID \x00\xff\xff\x00 EI",
           b"q 1 0 0 1 20 20 cm /Sh4 sh Q /G3 gs BT (a) ' 1 2 (b) \" [(a) -100 (b)] TJ ET"]
    for k, data in enumerate(own):
        for target in ("content_recording", "content_raster"):
            write_seed(outdir, target, "own%d" % k, data)
    # The PostScript target: an output kind, then the contents of the page,
    # its form, its pattern cell and its Type 3 glyph, and the title,
    # separated by "%%%%".
    own_ps = [b"q 0 0 1 rg 10 10 50 50 re f Q Q /Fm Do%%%%q 1 0 0 rg 0 0 9 9 re f Q Q%%%%"
              b"Q q 0 0 5 5 re f%%%%10 0 0 0 10 10 d1 q 0 0 10 10 re f%%%%Title ) (x",
              b"BT /F1 12 Tf 10 10 Td (Hello) Tj /F3 10 Tf (aa) Tj ET /Pattern cs /P scn "
              b"0 0 100 100 re f q 50 0 0 50 10 10 cm /Im Do Q%%%%/Fm Do BT /F3 5 Tf (a) Tj ET"
              b"%%%%/Fm Do%%%%10 0 d0 (a) Tj%%%%\\%%EOF\n%%Page: 1 1",
              b"q q q 0 0 m 50 50 l S W n /Fm Do%%%%q /Im Do%%%%/Pattern cs /P scn 0 0 4 4 re f"]
    for k, data in enumerate(own_ps):
        for kind in range(8):
            write_seed(outdir, "postscript", "own%d-%d" % (k, kind), bytes([kind]) + data)

    cmaps = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "cmap")
    for path in sorted(glob.glob(os.path.join(cmaps, "*", "*")))[::4]:
        if os.path.isfile(path):
            with open(path, "rb") as f:
                write_seed(outdir, "cmap", os.path.basename(path), f.read())
    for path in sorted(glob.glob("/usr/share/fonts/type1/urw-base35/*.t1"))[:20]:
        with open(path, "rb") as f:
            write_seed(outdir, "type1", os.path.basename(path), f.read())
    for path in sorted(glob.glob("/usr/share/fonts/truetype/dejavu/*.ttf")):
        with open(path, "rb") as f:
            write_seed(outdir, "truetype", os.path.basename(path), f.read())
    try:
        from fontTools.ttLib import TTFont
        for path in sorted(glob.glob("/usr/share/fonts/opentype/urw-base35/*.otf"))[:20]:
            font = TTFont(path)
            if "CFF " in font:
                write_seed(outdir, "cff", os.path.basename(path) + ".cff",
                           font.reader["CFF "])
            with open(path, "rb") as f:
                write_seed(outdir, "truetype", os.path.basename(path), f.read())
    except ImportError:
        pass
    # The rasterizer's font engine takes every kind of program: a few of each.
    for target in ("type1", "truetype", "cff"):
        folder = os.path.join(outdir, target)
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder))[:4]:
                with open(os.path.join(folder, name), "rb") as f:
                    write_seed(outdir, "rasterfont", target + "-" + name, f.read())
    for target in sorted(os.listdir(outdir)):
        print("%-14s %d seeds" % (target, len(os.listdir(os.path.join(outdir, target)))))


if __name__ == "__main__":
    main()
