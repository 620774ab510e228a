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
# image drawn small 10,000 times, tiling cells of a thousandth of a point
# over a page of 2,000 points, Type 3 glyphs of 3,000 pt painting an image
# mask), and with -real the heavy real-like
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
# HTML at its own resolution (150 dpi), where its page pictures are drawn.
mkdir -p "$work/home"
printf '[Settings]\nlog=0\n' >"$work/home/Settings.ini"

# One run: "CPU s (wall W s) MEGABYTES MB [exit N | timeout] | first stderr line".
measure() {
  local dir log status=0
  dir=$(mktemp -d "$work/run.XXXXXX")
  log="$dir/time.log"
  (cd "$dir"; ulimit -v $((8 << 20)); ulimit -t "$limit"
   timeout -s KILL $((10 * limit)) /usr/bin/time -o "$log" -v "$@") \
    >"$dir/out" 2>"$dir/err" || status=$?
  if [ "$status" -eq 137 ] || grep -q 'Command terminated by signal 9\|signal 24' "$log" 2>/dev/null; then
    echo "timeout (>${limit} s)"
  else
    awk -F': ' -v status="$status" '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]}
              /User time|System time/ {cpu += $2}
              /Maximum resident set size/ {m = $2 / 1024}
              END {printf "%6.2f s (wall %6.2f s) %5.0f MB%s", cpu, s, m,
                   status ? " (exit " status ")" : ""}' "$log"
  fi
  # The stop, or another diagnostic, as the tool told it.
  local said
  said=$(grep -v '^batchrun: Finished' "$dir/err" | head -n 1 | cut -c1-100)
  [ -n "$said" ] && printf ' | %s' "$said"
  rm -rf "$dir"
}

# Each program of the matrix, with FILE standing for the page's file.
programs=(
  "pagerender -r $dpi FILE ''"
  "pagestoimages -r $dpi -t 4 FILE out"
  "psconvert -level1 FILE out.ps"
  "psconvert -level2 FILE out.ps"
  "psconvert -level3 FILE out.ps"
  "psconvert -eps FILE out.eps"
  "textextract FILE"
  "batchrun --home HOME --type html FILE"
)
# Form procedures are written in the set-up only when resources are
# preloaded.
[ "$real" = "--objects" ] && programs+=("psconvert -level2 -preload FILE out.ps")

row() {
  local tools=$1 page=$2 program=$3 f="$work/$2.pdf"
  local -a words
  eval "words=($program)"
  local -a cmd=("$tools/${words[0]}")
  local w
  for w in "${words[@]:1}"; do
    case "$w" in
      FILE) cmd+=("$f") ;;
      HOME) cmd+=("$work/home") ;;
      *) cmd+=("$w") ;;
    esac
  done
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
