#!/usr/bin/env bash
# The whole tree on Debian trixie: in the trixie root of the Monado test
# (trixie-root.sh), configures the checkout with warnings as errors against
# trixie's g++ 14, nlohmann-json 3.11 and OpenXR 1.1.47 SDK, builds every
# target (Velmora, tests, benchmarks) and runs the CTest suite there except
# the Monado test itself, the tests against the scripted runtime under the
# 1.1.47 loader.
#
#   trixie-suite.sh SOURCE_DIR [ctest arguments...]
#
# When it cannot run (not root, or the root cannot be made) it says why and
# exits 77 (skip), or 1 under CI (cannot_run.sh). The tests start their own Xvfb servers in the root, which
# does not see the host's X sockets.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${1:?usage: trixie-suite.sh SOURCE_DIR [ctest arguments...]}" && pwd)
shift
source "$here/root_mounts.sh"
require_root

status=0
root=$("$here/trixie-root.sh") || status=$?
[ "$status" -eq 0 ] || exit "$status"

# The Monado test's build directory and options (run.sh): what it built
# is not built again.
build_dir=/velmora/build-$(checkout_key)
enter_root own-displays
mkdir -p "$root$build_dir" && touch "$root$build_dir"

jobs=$(nproc)
started=$SECONDS
in_root cmake -S /velmora/src -B "$build_dir" -DVELMORA_WERROR=ON -DVELMORA_MONADO_SESSION_TESTS=ON \
  >"$root$build_dir.configure.log" 2>&1 || { cat "$root$build_dir.configure.log"; exit 1; }
in_root timeout 2400 cmake --build "$build_dir" -j "$jobs"
echo "trixie: built the whole tree in $(( SECONDS - started )) s"

started=$SECONDS
status=0
in_root timeout 2400 /velmora/src/scripts/with-display.sh \
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -LE monado "$@" || status=$?
echo "trixie: the suite took $(( SECONDS - started )) s"
exit "$status"
