#!/usr/bin/env bash
# Velmora on Monado: makes or reuses the trixie root (trixie-root.sh), builds
# Velmora and the Monado session tests inside it against trixie's OpenXR SDK,
# and runs those tests there, where each one starts monado-service itself.
#
#   run.sh SOURCE_DIR [gtest arguments...]
#
# Exits 77 (skip) with the reason when the root cannot be made because
# Debian's packages cannot be reached. The sessions run on a private Xvfb
# display, shared with the root, so that the keys and window requests of the
# tests reach no other test's window.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${1:?usage: run.sh SOURCE_DIR [gtest arguments...]}" && pwd)
shift
source "$here/root_mounts.sh"
require_root

if [ -z "${VELMORA_MONADO_DISPLAY:-}" ]; then
  VELMORA_MONADO_DISPLAY=private exec env -u DISPLAY "$source_dir/scripts/with-display.sh" "$0" "$source_dir" "$@"
fi

started=$SECONDS
status=0
root=$("$here/trixie-root.sh") || status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "monado: root $root ready after $(( SECONDS - started )) s"

# Each checkout gets its own build directory, kept in the root for
# incremental builds.
build_dir=/velmora/build-$(checkout_key)
enter_root

# Build directories of checkouts that have not run here for a week go.
find "$root/velmora" -mindepth 1 -maxdepth 1 -name 'build-*' -mtime +7 -exec rm -rf {} +
mkdir -p "$root$build_dir" && touch "$root$build_dir"

build_started=$SECONDS
jobs=$(nproc)
in_root cmake -S /velmora/src -B "$build_dir" -DVELMORA_WERROR=ON -DVELMORA_MONADO_SESSION_TESTS=ON \
  >"$root/velmora/configure.log" 2>&1 || { cat "$root/velmora/configure.log"; exit 1; }
in_root timeout 1200 cmake --build "$build_dir" -j "$jobs" --target velmora velmora_monado_tests
echo "monado: built Velmora in the root in $(( SECONDS - build_started )) s"

test_started=$SECONDS
status=0
# VELMORA_KEEP_PICTURES=1 keeps the folders of the window pictures (in the root's /tmp).
in_root env VELMORA_KEEP_PICTURES="${VELMORA_KEEP_PICTURES:-}" \
  timeout 1500 "$build_dir/tests/monado/velmora_monado_tests" "$@" || status=$?
echo "monado: session tests took $(( SECONDS - test_started )) s"
exit "$status"
