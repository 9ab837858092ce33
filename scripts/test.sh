#!/usr/bin/env bash
# Builds Velmora with warnings as errors and runs every test, and the
# end-to-end tests once more under the core validation layer; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# unit and end-to-end tests in that build; last, fuzzes the command line.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
build_dir=${BUILD_DIR:-build}
sanitize_dir=${SANITIZE_BUILD_DIR:-build-sanitize}

cmake -S . -B "$build_dir" -DVELMORA_WERROR=ON
cmake --build "$build_dir" -j "$jobs"
scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
# The end-to-end tests again under the Khronos core validation layer: any
# error it reports fails the test (tests/e2e/README.md names the exclusions).
E2E_VALIDATION=1 scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -L e2e

cmake -S . -B "$sanitize_dir" -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON
cmake --build "$sanitize_dir" -j "$jobs"
# Leaks inside system libraries are not Velmora's; see the suppression file.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/with-display.sh ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs" -LE monado

# A short bounded run of the command-line fuzzer (clang, its own build);
# any finding fails the run (tests/fuzz/README.md has the longer one).
tests/fuzz/run.sh -max_total_time=30
# Velmora against the scripted runtime's hostile mode, a few thousand seeds
# under the sanitizers; a failing seed is printed with its reproduction.
tests/hostile/run_seeds.sh --build "$sanitize_dir" --count "${HOSTILE_SEEDS:-3000}"
# The Debian packages from a clean export, lintian-clean, checked extracted.
scripts/package.sh
