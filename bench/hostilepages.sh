#!/usr/bin/env bash
# Crafted pages that ask for unbounded work (bench/hostilepages.py): forms
# that paint forms 2^60 times, 300 nested transparency groups on a large
# page, and a 10 GB Flate bomb as an image, an inline image and a content
# stream. Each is rendered (pagerender, 72 dpi), converted to PostScript
# (psconvert, level 2 and level 1, which expands forms in place) and to
# text (textextract), printing the wall time of each run, its processor
# time (user and system, which a busy machine changes less) and its peak
# resident memory (GNU time's "Maximum resident set size"), or "timeout"
# past LIMIT seconds, or "exit N" when a run fails (e.g. past the 8 GiB of
# address space each run may have). The product's bound for each is 10 s
# and 1 GB.
#
#   bench/hostilepages.sh [-limit SECONDS] [TOOLSDIR...]
#       TOOLSDIR: folders holding release builds of the tools (default
#       build/release/tools, built first); several compare versions.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/measure.sh
/usr/bin/python3 bench/hostilepages.py "$work"

printf '%-12s %-20s %-38s %s\n' page program 'time, peak memory' tools
for tools in "$@"; do
  for page in forms groups bombimage bombinline bombcontent; do
    f="$work/$page.pdf"
    printf '%-12s %-20s %-38s %s\n' "$page" "pagerender -r 72" \
      "$(measure "$tools/pagerender" -r 72 "$f" "")" "$tools"
    printf '%-12s %-20s %-38s %s\n' "$page" "psconvert -level2" \
      "$(measure "$tools/psconvert" -level2 "$f" "$work/out.ps")" "$tools"
    printf '%-12s %-20s %-38s %s\n' "$page" "psconvert -level1" \
      "$(measure "$tools/psconvert" -level1 "$f" "$work/out.ps")" "$tools"
    printf '%-12s %-20s %-38s %s\n' "$page" "textextract" \
      "$(measure "$tools/textextract" "$f")" "$tools"
  done
done
