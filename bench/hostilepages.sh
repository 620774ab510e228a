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
limit=60
if [ "${1:-}" = "-limit" ]; then
  limit=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  bash scripts/build.sh release >/dev/null
  set -- "$PWD/build/release/tools"
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/hostilepages.py "$work"

# "SECONDS s MEGABYTES MB", "timeout" or "exit N" for one run.
measure() {
  local log="$work/time.log" status=0
  (ulimit -v $((8 << 20)); timeout -s KILL "$limit" /usr/bin/time -v "$@") >/dev/null 2>"$log" ||
    status=$?
  if [ "$status" -eq 137 ]; then echo "timeout (>${limit} s)"; return; fi
  awk -F': ' -v status="$status" '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]}
              /User time|System time/ {cpu += $2}
              /Maximum resident set size/ {m = $2 / 1024}
              END {printf "%6.2f s (cpu %6.2f s) %5.0f MB%s", s, cpu, m,
                   status ? " (exit " status ")" : ""}' "$log"
}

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
