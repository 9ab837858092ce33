#!/usr/bin/env bash
# Reruns every benchmark and prints its figures, in order: builds Velmora
# and the benchmark tools (RelWithDebInfo), runs figures 1, 2, 4 and 5 on
# the scripted runtime under a private Xvfb display, and figures 3 and 6 on
# Monado in the trixie root (monado.sh, which says why when it has to skip).
#
#   bench/run_all.sh [BUILD_DIR]      (default: build-bench in the checkout)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build_dir=${1:-$source_dir/build-bench}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target velmora_bench scripted_runtime minimal_client >/dev/null

echo "commit: $(git -C "$source_dir" describe --always --dirty 2>/dev/null || echo unknown)"
bench() {
  env -u DISPLAY "$source_dir/scripts/with-display.sh" "$build_dir/bench/runner/velmora_bench" "$@"
}

status=0
bench machine allocations frame-cost || status=1
monado_status=0
"$here/monado.sh" "$source_dir" || monado_status=$?
if [ "$monado_status" -ne 0 ] && [ "$monado_status" -ne 77 ]; then
  status=1
fi
bench start-up instructions || status=1
exit "$status"
