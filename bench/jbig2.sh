#!/usr/bin/env bash
# JBIG2 benchmark: builds the release build, takes every JBIG2 stream of
# ../shared/corpus out with qpdf (with its globals) and runs bench/Jbig2Bench
# against jbig2dec, pinned to one core.
#
#   bench/jbig2.sh [ROUNDS] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-15}"
core="${2:-2}"
bash scripts/build.sh release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tools/jbig2_streams.py ../shared/corpus "$work" > "$work/list.tsv"
taskset -c "$core" build/release/bench/Jbig2Bench --rounds "$rounds" "$work/list.tsv"
