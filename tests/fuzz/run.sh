#!/usr/bin/env bash
# Builds the options fuzzer with clang and runs it from the seed corpus.
# Arguments go to libFuzzer (for example -max_total_time=30). The inputs it
# finds go to <build>/corpus, never into the seeds; a crash, a sanitizer
# report or a failed check writes its input to <build>/findings and ends
# this script with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/distribution-clang.sh
clang_version=$(distribution_clang_version)
fuzz_dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
cmake -S tests/fuzz -B "$fuzz_dir" -DCMAKE_CXX_COMPILER="clang++-$clang_version" -DVELMORA_WERROR=ON >/dev/null
cmake --build "$fuzz_dir" -j "$(nproc)" >/dev/null
mkdir -p "$fuzz_dir/corpus" "$fuzz_dir/findings"

seeds=$PWD/tests/fuzz/corpus
dictionary=$PWD/tests/fuzz/options.dict
# From the build folder, where -fork and -jobs leave their logs.
cd "$fuzz_dir"
./options_fuzzer -dict="$dictionary" -artifact_prefix="$fuzz_dir/findings/" -print_final_stats=1 "$@" \
  "$fuzz_dir/corpus" "$seeds"
