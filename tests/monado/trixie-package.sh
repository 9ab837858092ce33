#!/usr/bin/env bash
# The Debian packages built for trixie: in the trixie root (trixie-root.sh),
# scripts/package.sh builds them from the checkout's tracked files with
# their changes, lintian-clean at the same settings as on the host, and the
# autopkgtests (debian/tests) run against them installed in the root, which
# loses them again afterwards.
#
#   trixie-package.sh SOURCE_DIR
#
# DEB_BUILD_OPTIONS is passed on. Exits 77 (skip) with the reason when it
# cannot run: not root, or the root cannot be made.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${1:?usage: trixie-package.sh SOURCE_DIR}" && pwd)
source "$here/root_mounts.sh"
require_root

status=0
root=$("$here/trixie-root.sh") || status=$?
[ "$status" -eq 0 ] || exit "$status"

enter_root own-displays
packages=(velmora velmora-scripted-runtime)
# What the checkout would package on the host: the tracked files with their
# changes, in a repository of their own (a worktree's lies outside it).
tree=/velmora/package-$(checkout_key)
out=$tree.out
rm -rf "$root$tree" "$root$out"
mkdir -p "$root$tree"
(cd "$source_dir" && git ls-files -z | tar --null --no-recursion -T - -cf -) | tar -xf - -C "$root$tree"
git -C "$root$tree" init -q && git -C "$root$tree" add -A

# The packages leave the root again, also on failure.
remove_packages() {
  in_root env PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$root$tree"
}
trap 'remove_packages; unmount_root || exit 1' EXIT

in_root env ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS"} timeout 2400 "$tree/scripts/package.sh" "$out"

debs=()
for package in "${packages[@]}"; do debs+=("$(cd "$root$out" && ls "${package}"_*.deb)"); done
in_root env PATH=/usr/sbin:/usr/bin:/sbin:/bin sh -c 'cd "$0" && dpkg -i "$@"' "$out" "${debs[@]}" >"$root$out/install.log" 2>&1 ||
  { cat "$root$out/install.log"; exit 1; }

# Each test of debian/tests/control as autopkgtest runs it: its own
# temporary folder, and output on standard error fails it unless its
# restrictions allow it.
allows_stderr() {
  awk -v name="$1" 'BEGIN { RS = ""; FS = "\n" }
    $0 ~ "(^|\n)Tests: *" name "(\n|$)" && $0 ~ /Restrictions:[^\n]*allow-stderr/ { found = 1 }
    END { exit !found }' "$source_dir/debian/tests/control"
}
failed=0
for name in $(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control"); do
  test_tmp=$out/autopkgtest-$name
  mkdir -p "$root$test_tmp"
  test_status=0
  in_root env AUTOPKGTEST_TMP="$test_tmp" "$tree/debian/tests/$name" 2>"$root$test_tmp.err" || test_status=$?
  if [ "$test_status" -eq 0 ] && { allows_stderr "$name" || [ ! -s "$root$test_tmp.err" ]; }; then
    echo "trixie-package: autopkgtest $name passed"
  else
    echo "trixie-package: autopkgtest $name FAILED (status $test_status, standard error:)"
    cat "$root$test_tmp.err"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "trixie-package: the packages for trixie are in $root$out"
