#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) and
# runs them side by side on the machine's cores.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]   run each target SECONDS (default 600)
#   scripts/fuzz.sh --smoke                  a short run of every target (5 s each)
#
# Seeds come from the shared corpus and the installed fonts
# (fuzz/make_seeds.py); each target keeps what it learns in
# build/fuzz/work/<target>. Inputs that crash, leak, time out (10 s) or
# exceed 2 GB land in build/fuzz/findings/<target>/; fixed ones belong in
# fuzz/regressions/<target>/, which the test suite replays. Exit status 1 when
# any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=600
timeout=10
if [ "${1:-}" = "--smoke" ]; then
  # A smoke run looks for crashes and sanitizer findings on a loaded
  # machine; the per-input time-out belongs to the long runs.
  seconds=5
  timeout=120
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

dir="${QVX_FUZZ_DIR:-build/fuzz}"
# ccache: paths relative to the checkout (see scripts/build.sh).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQVX_BUILD_FUZZ=ON -DQVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir/build" -j "${QVX_JOBS:-$(nproc)}"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$dir/build/fuzz/targets.txt"
fi

seeds="$dir/seeds"
if [ ! -d "$seeds" ]; then
  /usr/bin/python3 fuzz/make_seeds.py ../shared/corpus "$seeds.new" >/dev/null
  mv "$seeds.new" "$seeds"
fi

run_one() {
  local t=$1 seconds=$2 dir=$3 timeout=$4
  local work="$dir/work/$t" findings="$dir/findings/$t"
  # Findings are this run's: an earlier run's are in its log.
  rm -rf "$findings"
  mkdir -p "$work" "$findings" "$dir/seeds/$t"
  local status=0
  "$dir/build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$timeout" \
    -dict=fuzz/pdf.dict -artifact_prefix="$findings/" -print_final_stats=1 \
    "$work" "$dir/seeds/$t" >"$dir/logs/$t.log" 2>&1 || status=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$t.log" | grep -o '[0-9]*$' || echo 0)
  # Slow units are reported for information; crashes, leaks, time-outs and
  # memory overruns are findings.
  local found
  found=$(ls "$findings" | grep -v '^slow-unit-' | tr '\n' ' ')
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "FOUND  $t ($execs runs): ${found}(log: $dir/logs/$t.log)"
  else
    echo "ok     $t ($execs runs in ${seconds}s)"
  fi
}
export -f run_one
mkdir -p "$dir/logs"
results=$(printf '%s\n' "${targets[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$dir" "$timeout" | sort)
echo "$results"
found=$(grep -c '^FOUND' <<<"$results" || true)
echo "fuzz: $(( ${#targets[@]} - found )) passed, $found failed"
if [ "$found" -gt 0 ]; then
  exit 1
fi
