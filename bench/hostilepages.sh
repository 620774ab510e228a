#!/usr/bin/env bash
# Crafted pages that ask for unbounded work (bench/hostilepages.py lists
# them: forms painting forms 2^60 times, Flate bombs, a million full-page
# fills, 100,000 soft masks, groups, shadings or image redraws, a soft-mask
# DAG of 2^30 paints, 6 x 10^7 operators, huge strings and names, a million
# content streams, a CCITT image of 5 x 10^8 rows, a long calculator
# function, huge form fields, widths, outlines and optional content, clips
# of tens of thousands of pieces, alone, ten at once, nested 100 deep (also
# with rows of hundreds of crossings in no order) or of 10,000 rectangles,
# 50,000 page-wide curves, a 3,000-unit round-joined stroke, 100,000
# even-odd rectangles, a 48 x 48 image redrawn 100,000 times, a 600 x 600
# image drawn small 10,000 times, font programs that inflate past their cap
# or cannot be loaded, selected over and over or shared by many fonts, a
# glyph of more curves than the glyph engine loads shown thousands of times,
# a calculator function of 128 MiB, a DeviceN image whose tint transform
# has eight inputs drawn 1,000 times, tiling cells of a thousandth of a
# point over a page of 2,000 points, Type 3 glyphs of 3,000 pt painting an
# image mask), and with -real the heavy real-like
# pages that must draw in full (500,000 polylines, 2 million rectangles,
# 200,000 glyphs, 5,000 images, 200,000 markers through one form, a
# knockout group of rings, 63 page-sized tiling cells, a desktop-publishing
# page), and with -objects the pages whose objects, generated appearances
# and PostScript procedures cost at every use (an ExtGState, a form's
# resources, appearance and optional-content dictionaries of 100,000
# entries used thousands of times, a visibility expression 100,000 deep,
# 30,000 widgets sharing a 1 MiB value, 10,000 large glyphs filled with a
# shading, Type 3 glyph and form procedures of millions of operators,
# shadings whose calculator functions cost at every use), also written with
# "-preload".
#
# Every page goes through every tool: images (pagerender and pagestoimages
# writing PNG, at 72 dpi or the resolution -r gives), PostScript levels 1-3 and EPS (psconvert),
# text (textextract) and HTML (batchrun --type html, at its own 150 dpi). Each run prints its
# processor time (user and system, which a busy machine changes less), its
# wall time and its peak resident memory (GNU time's "Maximum resident set
# size"), "timeout" past LIMIT seconds, or "exit N" when a run fails, and
# the first line the tool wrote on standard error (the stop of a page is
# told there). A run is stopped past LIMIT seconds of processor time (or
# ten times that of wall time, on a busy machine). The product's bound for
# each crafted page is 10 s of processor time and 1 GB.
#
#   bench/hostilepages.sh [-limit SECONDS] [-real | -objects] [-cases "NAME..."] [-jobs N]
#                         [-r DPI] [TOOLSDIR...]
#       TOOLSDIR: folders holding release builds of the tools (default
#       build/release/tools, built first); several compare versions.
#       -jobs N runs N measurements side by side (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
limit=60
real=""
cases=""
jobs=1
dpi=72
while [ $# -gt 0 ]; do
  case "$1" in
    -limit) limit=$2; shift 2 ;;
    -real) real="--real"; shift ;;
    -objects) real="--objects"; shift ;;
    -cases) cases=$2; shift 2 ;;
    -jobs) jobs=$2; shift 2 ;;
    -r) dpi=$2; shift 2 ;;
    *) break ;;
  esac
done
# The tool folders, the scratch folder and the limit as the other crafted-
# page benchmarks take them (this one measures in its own way, below).
set -- -limit "$limit" "$@"
source bench/measure.sh
# shellcheck disable=SC2086
/usr/bin/python3 bench/hostilepages.py "$work" $real $cases
source bench/toolruns.sh
set_programs
# Form procedures are written in the set-up only when resources are
# preloaded.
[ "$real" = "--objects" ] && programs+=("psconvert -level2 -preload FILE out.ps")

row() {
  local tools=$1 page=$2 program=$3
  local -a cmd
  tool_command "$tools" "$work/$2.pdf" "$program"
  printf '%-14s %-32s %s\n' "$page" "${program/ FILE*/}" "$(measure "${cmd[@]}")"
}

printf '%-14s %-32s %s\n' page program 'cpu (wall) peak memory | stderr'
for tools in "$@"; do
  echo "# $tools"
  for f in "$work"/*.pdf; do
    page=$(basename "$f" .pdf)
    for i in "${!programs[@]}"; do
      if [ "$jobs" -gt 1 ]; then
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
        row "$tools" "$page" "${programs[$i]}" >"$work/row.$page.$i" &
      else
        row "$tools" "$page" "${programs[$i]}"
      fi
    done
    if [ "$jobs" -gt 1 ]; then
      wait
      for i in "${!programs[@]}"; do cat "$work/row.$page.$i"; done
      rm -f "$work"/row."$page".*
    fi
  done
done
