#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test,
# then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh test
dir="${QVX_BUILD_DIR:-build/test}"
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900)
bash scripts/fuzz.sh --smoke
