#!/usr/bin/env bash
# Figures 3 and 6 of the benchmarks: Velmora and Khronos hello_xr on Monado,
# in the trixie root of the Monado test (tests/monado/README.md). Builds
# Velmora, the probe and velmora_bench inside the root (RelWithDebInfo, in a
# build directory of its own per checkout) and runs `velmora_bench monado
# mirror` there (or the figures named), on a private Xvfb display shared
# with the root.
#
#   monado.sh SOURCE_DIR [FIGURE...]
#
# VELMORA_BENCH_CORES (a taskset list such as 12,13) pins the runner and
# everything it starts, Monado's service among them, to those cores.
#
# The runner and the services it starts run in a network namespace with
# only loopback up: the remote driver's port is reachable from nowhere else.
#
# Exits 77 with the reason when it cannot run: not root, or the root cannot
# be made.
set -euo pipefail

skip=77
source_dir=$(cd "${1:?usage: monado.sh SOURCE_DIR [FIGURE...]}" && pwd)
shift
figures=("$@")
[ "${#figures[@]}" -gt 0 ] || figures=(monado mirror)

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: Monado runs in the trixie root, and entering it needs root"
  exit "$skip"
fi
if [ -z "${VELMORA_BENCH_DISPLAY:-}" ]; then
  VELMORA_BENCH_DISPLAY=private exec env -u DISPLAY "$source_dir/scripts/with-display.sh" "$0" "$source_dir" \
    "${figures[@]}"
fi

status=0
root=$("$source_dir/tests/monado/trixie-root.sh") || status=$?
if [ "$status" -ne 0 ]; then
  echo "SKIP: the trixie root could not be made (status $status)"
  exit "$skip"
fi

source "$source_dir/tests/monado/root_mounts.sh"
require_loopback_only_commands
build_dir=/velmora/bench-$(checkout_key)
enter_root

mkdir -p "$root$build_dir"
in_root cmake -S /velmora/src -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >"$root$build_dir.configure.log" 2>&1 || { cat "$root$build_dir.configure.log"; exit 1; }
in_root timeout 1200 cmake --build "$build_dir" -j "$(nproc)" --target velmora_bench >"$root$build_dir.build.log" 2>&1 ||
  { tail -n 40 "$root$build_dir.build.log"; exit 1; }
pinned=()
[ -z "${VELMORA_BENCH_CORES:-}" ] || pinned=(taskset -c "$VELMORA_BENCH_CORES")
in_root_loopback_only timeout 1200 "${pinned[@]}" "$build_dir/bench/runner/velmora_bench" "${figures[@]}"
