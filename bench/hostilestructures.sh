#!/usr/bin/env bash
# Crafted files whose structures were dear to read (bench/hostilestructures.py):
# a large clip under deep nesting, a 100 MB string and name, a million-entry
# resource dictionary, outline and optional-content list, 10^7-entry width
# arrays, a million round-capped stroke segments. Each file goes through
# every tool: pagerender (72 dpi), psconvert at levels 1, 2, 3 and as EPS,
# textextract, and batchrun's HTML conversion. Printed per run: processor
# time (user and system), wall time and peak resident memory (GNU time), or
# "timeout" past LIMIT seconds of wall time (bench/measure.sh), or "exit N" when the run fails
# (e.g. past the 8 GiB of address space each run may have). The product's
# bound for each is 10 s and 1 GB.
#
#   bench/hostilestructures.sh [-limit SECONDS] [-cases "clipnest bigdict ..."] [TOOLSDIR...]
#       TOOLSDIR: folders holding release builds of the tools (default
#       build/release/tools, built first); several compare versions side
#       by side.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=60
cases="clipnest bigstring bigname bigdict outline ocgs widths roundcaps"
while [ $# -gt 0 ]; do
  case "$1" in
    -limit) limit=$2; shift 2 ;;
    -cases) cases=$2; shift 2 ;;
    *) break ;;
  esac
done
set -- -limit "$limit" "$@"
source bench/measure.sh
/usr/bin/python3 bench/hostilestructures.py "$work/files"
mkdir -p "$work/home"
printf '[Settings]\nlog=0\n' >"$work/home/Settings.ini"

row() {
  printf '%-10s %-18s %-42s %s\n' "$1" "$2" "$3" "$4"
}

row file program 'wall time, processor time, peak memory' tools
for tools in "$@"; do
  for page in $cases; do
    f="$work/files/$page.pdf"
    row "$page" "pagerender -r 72" "$(measure "$tools/pagerender" -r 72 "$f" "")" "$tools"
    for level in 1 2 3; do
      row "$page" "psconvert -level$level" \
        "$(measure "$tools/psconvert" -level$level "$f" "$work/out.ps")" "$tools"
    done
    row "$page" "psconvert -eps" "$(measure "$tools/psconvert" -eps -f 1 -l 1 "$f" "$work/out.eps")" \
      "$tools"
    row "$page" "textextract" "$(measure "$tools/textextract" "$f")" "$tools"
    # The HTML conversion writes beside its input: a folder of its own.
    rm -rf "$work/html" && mkdir -p "$work/html" && ln -s "$f" "$work/html/$page.pdf"
    row "$page" "batchrun html" \
      "$(measure "$tools/batchrun" --home "$work/home" --type html "$work/html/$page.pdf")" "$tools"
    rm -rf "$work/html" "$work/out.ps" "$work/out.eps"
  done
done
