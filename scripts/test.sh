#!/usr/bin/env bash
# Builds Velmora with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DVELMORA_WERROR=ON
cmake --build "$build_dir" -j "$(nproc)"
scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
