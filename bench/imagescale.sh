#!/usr/bin/env bash
# Enlarged-image benchmark: writes the four pages of bench/imagescale_page.py
# (small images and an image mask enlarged over a whole letter page: upright,
# flipped, mask, under a round clip) and renders each page at DPI with the
# release build's pagerender and with `mutool draw`, each pinned to one core,
# in one run. Neither writes a file (pagerender's empty prefix, mutool
# without -o), so the figures are the drawing alone. Prints per page the best
# wall time of ROUNDS runs and the peak resident memory (both from
# /usr/bin/time), and the ratios ours / mutool.
#
# BASELINE, when given, is another pagerender (say one built from an earlier
# commit in a second build folder); it is measured in the same run and
# printed with its own ratios.
#
#   bench/imagescale.sh [DPI] [ROUNDS] [CORE] [BASELINE]
set -euo pipefail
cd "$(dirname "$0")/.."
dpi="${1:-600}"
rounds="${2:-3}"
core="${3:-2}"
baseline="${4:-}"
bash scripts/build.sh release >/dev/null
command -v mutool >/dev/null || { echo "mutool not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then echo "no program $baseline" >&2; exit 1; fi
tool="$PWD/build/release/tools/pagerender"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/imagescale_page.py "$work/page.pdf"

# "seconds kilobytes": the best wall time of the rounds and the largest peak
# resident set.
measure() {
    local best="" peak=0 t m
    for _ in $(seq "$rounds"); do
        if ! /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$core" "$@" >/dev/null 2>&1; then
            echo "failed: $*" >&2
            exit 1
        fi
        read -r t m < "$work/time"
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN {exit !(t < b)}'; then best=$t; fi
        if [ "$m" -gt "$peak" ]; then peak=$m; fi
    done
    echo "$best $peak"
}

names=("" "image upright" "image flipped" "image mask" "image, round clip")
printf 'pages at %s dpi; time in seconds, peak memory in MB\n' "$dpi"
printf '%-18s %-9s %8s %8s %11s %10s\n' page program time memory "time ratio" "mem ratio"
for page in 1 2 3 4; do
    read -r rt rm < <(measure mutool draw -q -r "$dpi" -F png "$work/page.pdf" "$page")
    read -r ot om < <(measure "$tool" -r "$dpi" -f "$page" -l "$page" "$work/page.pdf" "")
    rows=("ours $ot $om")
    if [ -n "$baseline" ]; then
        read -r bt bm < <(measure "$baseline" -r "$dpi" -f "$page" -l "$page" "$work/page.pdf" "")
        rows+=("baseline $bt $bm")
    fi
    rows+=("mutool $rt $rm")
    for row in "${rows[@]}"; do
        set -- $row
        awk -v n="${names[$page]}" -v p="$1" -v t="$2" -v m="$3" -v rt="$rt" -v rm="$rm" \
            'BEGIN {printf "%-18s %-9s %8.2f %8.1f %11.2f %10.2f\n", n, p, t, m / 1024, (rt > 0 ? t / rt : 0), m / rm}'
    done
done
