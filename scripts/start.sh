#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts Quorivex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
exe="build/release/app/quorivex"
if [ -x "$exe" ]; then
  exec "$exe" "$@"
fi
echo "Quorivex: the PDF engine is built (build/release); the converter window is not part of this build yet."
