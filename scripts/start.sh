#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts Quorivex's
# window (a second start while it runs ends at once, silently).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
exec build/release/app/quorivex
