#!/usr/bin/env bash
# The conformance suite on Monado 25 in the trixie root, for comparison with
# the scripted runtime: Monado's null compositor and simulated devices with
# both simple controllers (with_monado.sh), the suite built in the root with
# build_cts.sh (its cache in the root) and run by run_cts.sh, one case at a
# time (the cases share one service), every skip Monado's own.
#
#   monado_cts.sh [--plugin OpenGL|Vulkan2] [--api-version 1.0|1.1] [CASE...]
#
# Needs root; when the root cannot be made it says why and exits 77 (or 1
# under CI=true). Monado's Vulkan compositor asks for device extensions that
# lavapipe lacks, so -G Vulkan does not run there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/tests/monado/root_mounts.sh"
require_root
require_commands xvfb Xvfb
require_loopback_only_commands

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec "$source_dir/scripts/with-display.sh" "$0" "$@"
fi

status=0
tarball=$("$here/build_cts.sh" --print-tarball) || status=$?
[ "$status" -eq 0 ] || exit "$status"
root=$("$source_dir/tests/monado/trixie-root.sh") || status=$?
[ "$status" -eq 0 ] || exit "$status"
enter_root

# The root keeps its own cache of the suite, built against its own system.
cache=/var/cache/velmora/cts
mkdir -p "$root$cache"
[ -f "$root$cache/$(basename "$tarball")" ] || cp "$tarball" "$root$cache/"
cli=$(in_root /velmora/src/tests/cts/build_cts.sh --tarball "$cache/$(basename "$tarball")" --cache "$cache" \
  --jobs "$(nproc)")
in_root_loopback_only /velmora/src/tests/cts/with_monado.sh /velmora/src/tests/cts/run_cts.sh \
  --runtime /usr/share/openxr/1/openxr_monado.json --cli "$cli" --any-skips --jobs 1 "$@"
