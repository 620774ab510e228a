#!/usr/bin/env bash
# Decoder benchmark: builds the release build, makes the inputs and runs
# bench/DecoderBench (ours against libjpeg-turbo, zlib and OpenJPEG, same
# process), pinned to one core (QVX_BENCH_CPU, default 1).
#
# JPEG inputs are made at run time with cjpeg (and PIL for CMYK) from
# synthetic 12-megapixel pictures and a 300 dpi page scan; Flate inputs are
# the ten largest FlateDecode streams (no predictor) of ../shared/corpus,
# cut out raw with qpdf; JPEG 2000 inputs are every JPXDecode stream of the
# corpus and opj_compress codings of the synthetic pictures; a JPEG 2000
# input on which the two decoders do not give the same image (or either
# fails) is listed apart and not scored. Times are CPU times.
#
#   bench/decoders.sh [ROUNDS] [jpeg,flate,jpx]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
kinds="${2:-jpeg,flate,jpx}"
bash scripts/build.sh release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys, numpy as np
from PIL import Image
work = sys.argv[1]
rng = np.random.default_rng(7)
h, w = 3000, 4000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
# A photo-like picture: smooth shapes, texture and noise.
r = 128 + 90 * np.sin(x / 230.0) * np.cos(y / 170.0) + rng.normal(0, 12, (h, w))
g = 128 + 90 * np.sin((x + y) / 310.0) + 20 * np.sin(x / 7.0) + rng.normal(0, 12, (h, w))
b = 128 + 90 * np.cos(np.hypot(x - 2000, y - 1500) / 150.0) + rng.normal(0, 12, (h, w))
rgb = np.clip(np.stack([r, g, b], axis=2), 0, 255).astype(np.uint8)
Image.fromarray(rgb).save(work + "/photo.ppm")
Image.fromarray(rgb[:, :, 1]).save(work + "/photo-grey.pgm")
Image.fromarray(rgb).convert("CMYK").save(work + "/cmyk.jpg", quality=85)
# A 300 dpi A4 page scan: paper grain and lines of dark text-like marks.
ph, pw = 3508, 2480
page = np.full((ph, pw), 235, np.float32) + rng.normal(0, 6, (ph, pw))
for line in range(60):
    top = 200 + line * 52
    marks = rng.random((28, pw - 400)) < 0.35
    page[top:top + 28, 200:pw - 200][marks] = 30
Image.fromarray(np.clip(page, 0, 255).astype(np.uint8)).save(work + "/scan.pgm")
PY
# JPEG 2000: lossless and lossy codings of the photo, the greyscale page
# scan, and a tiled lossy photo with layers.
opj_compress -i "$work/photo.ppm" -o "$work/photo-lossless.jp2" >/dev/null
opj_compress -i "$work/photo.ppm" -o "$work/photo-lossy.jp2" -I -r 20 >/dev/null
opj_compress -i "$work/photo.ppm" -o "$work/photo-tiled.j2k" -I -r 40,10 -t 1024,1024 >/dev/null
opj_compress -i "$work/scan.pgm" -o "$work/scan-300dpi.jp2" -r 10 >/dev/null
cjpeg -quality 85 -sample 2x2 "$work/photo.ppm" > "$work/baseline-420.jpg"
cjpeg -quality 85 -progressive "$work/photo.ppm" > "$work/progressive.jpg"
cjpeg -quality 85 "$work/photo-grey.pgm" > "$work/greyscale.jpg"
cjpeg -quality 75 "$work/scan.pgm" > "$work/scan-300dpi.jpg"

/usr/bin/python3 - "$work" ../shared/corpus <<'PY'
import glob, json, os, subprocess, sys, tempfile
work, corpus = sys.argv[1], sys.argv[2]
found = []
jpx = []
for pdf in sorted(glob.glob(os.path.join(corpus, "**", "*.pdf"), recursive=True)):
    with tempfile.TemporaryDirectory() as t:
        out = os.path.join(t, "o.json")
        subprocess.run(["qpdf", "--json=2", "--decode-level=none", "--json-stream-data=file",
                        "--json-stream-prefix=" + os.path.join(t, "s"), pdf, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.exists(out):
            continue
        try:
            objs = json.load(open(out)).get("qpdf", [None, {}])[1]
        except ValueError:  # qpdf writes broken JSON for a few damaged files
            continue
        for key, v in objs.items():
            s = v.get("stream") if isinstance(v, dict) else None
            if not s or "datafile" not in s:
                continue
            d = s.get("dict", {})
            f = d.get("/Filter")
            name = os.path.basename(pdf) + "-" + key.split(":")[1].split()[0]
            if f in ("/JPXDecode", ["/JPXDecode"]):
                jpx.append((name, open(s["datafile"], "rb").read()))
            if f not in ("/FlateDecode", ["/FlateDecode"]) or "/DecodeParms" in d:
                continue
            data = open(s["datafile"], "rb").read()
            found.append((len(data), name, data))
found.sort(key=lambda t: -t[0])
for size, name, data in found[:10]:
    open(os.path.join(work, "flate-" + name + ".bin"), "wb").write(data)
for name, data in jpx:
    open(os.path.join(work, "corpus-" + name + ".jpx"), "wb").write(data)
PY

args=()
if [[ ",$kinds," == *,jpeg,* ]]; then
  args+=(jpeg "$work"/baseline-420.jpg "$work"/progressive.jpg "$work"/greyscale.jpg
         "$work"/cmyk.jpg "$work"/scan-300dpi.jpg --)
fi
if [[ ",$kinds," == *,flate,* ]]; then
  args+=(flate "$work"/flate-*.bin --)
fi
if [[ ",$kinds," == *,jpx,* ]]; then
  args+=(jpx "$work"/corpus-*.jpx "$work"/photo-lossless.jp2 "$work"/photo-lossy.jp2
         "$work"/photo-tiled.j2k "$work"/scan-300dpi.jp2 --)
fi
taskset -c "${QVX_BENCH_CPU:-1}" build/release/bench/DecoderBench --rounds "$rounds" "${args[@]}"
