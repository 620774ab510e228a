#!/usr/bin/env bash
# Calibration of the page's work budget: spends the whole budget on each
# kind of work alone (bench/budgetkinds.py writes a page of each kind) and
# prints the processor time each takes, with the release build's
# PageBudgetReport (-t: the least time of three draws). Every kind should
# take between 3 and 10 seconds for the whole budget ("s/budget") at every
# resolution up to the reference one (150 dpi), and about the same: the
# weights in PageWorkBudget.h and Rasterizer.h are set from this table.
# The PostScript kinds (pssetup, psforms, psshadingfunctions,
# psimageredraws, psimagesmall, psmaskedimages, psmutedimages,
# psfontprograms, pstype3text,
# pstype3uses) are measured through the ps device whatever
# -d says, at each of the PostScript outputs -l names (1, 1sep, 2, 2sep, 3,
# 3sep or eps).
#
# Above 150 dpi a whole budget may take longer, growing at most as the
# resolution does (four times as long at 600 dpi); -s writes the kinds on
# a page of another size (in points, their content scaled to it), where at
# 150 dpi and below they should take what they take on the letter page.
#
#   bench/budgetkinds.sh [-r "DPI..."] [-d raster|ps|text] [-n RUNS] [-l "LEVELS"] [-s WxH] [KIND...]
#       default: 72 and 150 dpi, the raster device, every kind, level 2,
#       the letter page.
set -euo pipefail
cd "$(dirname "$0")/.."
dpis="72 150"
device=raster
runs=3
levels=2
size=()
while [ $# -gt 0 ]; do
  case "$1" in
    -l) levels=$2; shift 2 ;;
    -r) dpis=$2; shift 2 ;;
    -d) device=$2; shift 2 ;;
    -n) runs=$2; shift 2 ;;
    -s) size=(-size "$2"); shift 2 ;;
    *) break ;;
  esac
done
bash scripts/build.sh release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/budgetkinds.py "${size[@]}" "$work" "$@"
shopt -s nullglob
pages=("$work"/*.pdf)
if [ ${#pages[@]} -gt 0 ]; then
  for dpi in $dpis; do
    echo "# $dpi dpi, $device"
    build/release/bench/PageBudgetReport -r "$dpi" -t -n "$runs" -d "$device" "${pages[@]}" |
      sed "s|$work/||"
  done
fi
# The PostScript set-up kinds, through the ps device (forms with resources
# preloaded, as psconvert -preload writes them).
for dir in "$work"/ps "$work"/ps-preload; do
  [ -d "$dir" ] || continue
  for level in $levels; do
    opts=()
    [ "$(basename "$dir")" = ps-preload ] && opts=(-preload)
    if [ "$level" = eps ]; then opts+=(-eps); else opts+=(-level "$level"); fi
    echo "# ps device ${opts[*]}"
    build/release/bench/PageBudgetReport -t -n "$runs" -d ps "${opts[@]}" "$dir"/*.pdf |
      sed "s|$dir/||"
  done
done
