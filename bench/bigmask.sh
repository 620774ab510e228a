#!/usr/bin/env bash
# Large-mask benchmark: writes the one-slide presentation of
# bench/bigmask_slide.py (a form drawn twelve times small, holding a 2 x 2
# image with a 34,862 x 4,332 one-bit soft mask) and renders it with the
# release build's pagerender and with `mutool draw` at the same resolution,
# each pinned to one core, best of ROUNDS runs, in one run. Prints both
# times, the ratio ours / mutool and the project's rendering measure
# between the two pages (mean absolute difference over the RGB samples,
# share of pixels with a channel more than 64 apart).
#
#   bench/bigmask.sh [DPI] [ROUNDS] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
dpi="${1:-36}"
rounds="${2:-3}"
core="${3:-2}"
bash scripts/build.sh release >/dev/null
command -v mutool >/dev/null || { echo "mutool not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/bigmask_slide.py "$work/slide.pdf"

best() {
    local best="" t
    for _ in $(seq "$rounds"); do
        local start end
        start=$(date +%s.%N)
        taskset -c "$core" "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN {exit !(t < b)}'; then best=$t; fi
    done
    echo "$best"
}

ours=$(best build/release/tools/pagerender -r "$dpi" "$work/slide.pdf" "$work/ours")
ref=$(best mutool draw -q -r "$dpi" -F png -o "$work/ref.png" "$work/slide.pdf")
awk -v o="$ours" -v r="$ref" -v d="$dpi" \
    'BEGIN {printf "large soft mask slide at %s dpi: ours %.3f s, mutool %.3f s, ratio %.2f\n", d, o, r, o / r}'
/usr/bin/python3 - "$work/ours-1.png" "$work/ref.png" <<'PY'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int16)
b = np.asarray(Image.open(sys.argv[2]).convert("RGB"), dtype=np.int16)
if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
    print("page sizes differ: %s against %s" % (a.shape[:2], b.shape[:2]))
    sys.exit(1)
h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
d = np.abs(a[:h, :w] - b[:h, :w])
print("against mutool: mean absolute difference %.3f, pixels off by more than 64: %.4f%%"
      % (d.mean(), 100.0 * (d.max(axis=2) > 64).mean()))
PY
