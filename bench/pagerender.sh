#!/usr/bin/env bash
# Page rendering benchmark: renders every page of the files of ../shared/corpus
# at 150 dpi with the release build's pagerender tool and with `mutool draw`
# (one thread each), file by file in the same run, and prints each file's
# times and ratio (ours / mutool) and the totals.
#
# Files that either program cannot open, and files whose rendering takes
# either program more than the time limit, are listed and left out of the
# totals.
#
#   bench/pagerender.sh [DPI] [LIMIT_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
dpi="${1:-150}"
limit="${2:-60}"
bash scripts/build.sh release >/dev/null
tool="$PWD/build/release/tools/pagerender"
corpus="$PWD/../shared/corpus"
command -v mutool >/dev/null || { echo "mutool not found" >&2; exit 1; }
work=$(mktemp -d)
totals=$(mktemp)
trap 'rm -rf "$work" "$totals"' EXIT

# Seconds of wall time a command takes, or "fail" / "timeout".
timed() {
    local start end status=0
    start=$(date +%s.%N)
    timeout "$limit" "$@" >/dev/null 2>&1 || status=$?
    end=$(date +%s.%N)
    if [ "$status" -eq 124 ]; then echo timeout; return; fi
    if [ "$status" -eq 1 ] || [ "$status" -eq 2 ] || [ "$status" -gt 3 ]; then echo fail; return; fi
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}' 
}

printf '%-60s %9s %9s %7s\n' file ours mutool ratio
tail -n +2 "$corpus/index.tsv" | while IFS=$'\t' read -r file password _count; do
    path="$corpus/$file"
    [ -f "$path" ] || continue
    pw=()
    if [ -n "$password" ]; then pw=(-p "$password"); fi
    rm -f "$work"/*
    ours=$(timed "$tool" "${pw[@]}" -r "$dpi" "$path" "$work/ours")
    ref=$(timed mutool draw -q "${pw[@]}" -r "$dpi" -F png -o "$work/ref-%d.png" "$path")
    case "$ours$ref" in
        *fail*|*timeout*)
            printf '%-60s %9s %9s %7s\n' "$file" "$ours" "$ref" -
            continue ;;
    esac
    awk -v f="$file" -v o="$ours" -v r="$ref" \
        'BEGIN {printf "%-60s %9.3f %9.3f %7.2f\n", f, o, r, (r > 0 ? o / r : 0)}'
    echo "$ours $ref" >> "$totals"
done
if [ -s "$totals" ]; then
    awk '{o += $1; r += $2; n++} END {printf "total (%d files): ours %.3f s, mutool %.3f s, ratio %.2f\n", n, o, r, o / r}' "$totals"
fi
