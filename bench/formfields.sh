#!/usr/bin/env bash
# Form documents whose widget appearances are generated ("NeedAppearances"
# true, bench/formfields.py): a 1,000-page document with a 570-field form
# (pages 1-200, with the flag on and off) and crafted forms (one widget
# listed a million times, 100,000 widgets on one page, 10 MB field values,
# a field tree 200,000 levels deep, a cycle and shared "Kids" arrays).
# Pages 1-200 of the form document are rendered (pagerender, 72 dpi),
# converted to level 2 PostScript (psconvert) and to text (textextract);
# each crafted form is rendered, converted to PostScript (levels 1-3 and
# EPS), to text, to TIFF files through the converter's raster interface
# (pagestoimages) and to HTML (batchrun with the default settings, a folder
# beside the file); `mutool draw` renders each for comparison. Each line gives the run's wall time, its
# processor time (user and system) and its peak resident memory (GNU time's
# "Maximum resident set size"), or "timeout" past LIMIT seconds, or
# "exit N" when a run fails. The product's bound for each crafted page is
# 10 s and 1 GB.
#
#   bench/formfields.sh [-limit SECONDS] [TOOLSDIR...]
#       TOOLSDIR: folders holding release builds of the tools (default
#       build/release/tools, built first); several compare versions.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/measure.sh
command -v mutool >/dev/null || { echo "mutool not found" >&2; exit 1; }
/usr/bin/python3 bench/formfields.py "$work"
mkdir "$work/home"

row() {
  printf '%-12s %-22s %-38s %s\n' "$1" "$2" "$(measure "${@:4}")" "$3"
}

printf '%-12s %-22s %-38s %s\n' file program 'time, peak memory' tools
for f in form1000 form1000off; do
  row "$f" "mutool draw 1-200" mutool mutool draw -q -r 72 "$work/$f.pdf" 1-200
  for tools in "$@"; do
    row "$f" "pagerender 1-200" "$tools" "$tools/pagerender" -r 72 -f 1 -l 200 "$work/$f.pdf" ""
    row "$f" "psconvert -level2 1-200" "$tools" \
      "$tools/psconvert" -level2 -f 1 -l 200 "$work/$f.pdf" "$work/out.ps"
    row "$f" "textextract 1-200" "$tools" "$tools/textextract" "$work/$f.pdf" 1 200
  done
done
for f in fields1m widgets100k bigvalue bigline deeptree; do
  row "$f" "mutool draw" mutool mutool draw -q -r 72 "$work/$f.pdf"
  for tools in "$@"; do
    row "$f" "pagerender -r 72" "$tools" "$tools/pagerender" -r 72 "$work/$f.pdf" ""
    row "$f" "pagestoimages tiff" "$tools" \
      "$tools/pagestoimages" -r 72 -t 6 "$work/$f.pdf" "$work/img"
    for level in level1 level2 level3; do
      row "$f" "psconvert -$level" "$tools" "$tools/psconvert" "-$level" "$work/$f.pdf" "$work/out.ps"
    done
    row "$f" "psconvert -eps" "$tools" "$tools/psconvert" -eps "$work/$f.pdf" "$work/out.eps"
    row "$f" "textextract" "$tools" "$tools/textextract" "$work/$f.pdf"
    row "$f" "batchrun --type html" "$tools" \
      "$tools/batchrun" --home "$work/home" --type html "$work/$f.pdf"
  done
done
