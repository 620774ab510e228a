#!/usr/bin/env bash
# Configures and builds one of the two builds:
#   scripts/build.sh test     - sanitizers (ASan with leak checking, UBSan), tests, warnings as errors
#   scripts/build.sh release  - optimised build of the program, tools and benchmarks
# The build folder is build/<kind> unless QVX_BUILD_DIR names another; QVX_JOBS
# limits the parallel compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-test}"
# ccache: paths relative to the checkout, so that clones in other folders
# share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
case "$kind" in
  test)
    dir="${QVX_BUILD_DIR:-build/test}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DQVX_SANITIZE=ON -DQVX_WERROR=ON -DQVX_BUILD_TESTS=ON >/dev/null
    ;;
  release)
    dir="${QVX_BUILD_DIR:-build/release}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DQVX_BUILD_TESTS=OFF -DQVX_BUILD_BENCH=ON >/dev/null
    ;;
  *)
    echo "usage: $0 test|release" >&2
    exit 2
    ;;
esac
cmake --build "$dir" -j "${QVX_JOBS:-$(nproc)}"
