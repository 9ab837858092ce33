#!/usr/bin/env bash
# scripts/setup.sh against stand-ins for dpkg-query, apt-get, apt-cache and
# id: which packages it asks for on each release, and what it says when
# the archive lacks some. The stand-in archive of each release holds that
# release's real names (archive/RELEASE), so that a misspelt name, or one
# of another release, fails here and not first on a fresh machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/script_test_support.sh"

bin=$work/bin
mkdir -p "$bin"
# Nothing is installed; apt-get records its calls; apt-cache has a candidate
# for every package named in the file ARCHIVE but those in UNAVAILABLE,
# followed by a long version table as for a package with many versions (for
# any other name it prints nothing, as the real one does); id says UID.
stand_in dpkg-query 'exit 1'
stand_in apt-get 'echo "apt-get $*" >>"$CALLS"'
stand_in apt-cache 'case " $UNAVAILABLE " in *" $2 "*) exit 0 ;; esac
grep -qxF -- "$2" "$ARCHIVE" || exit 0
echo "$2:"; echo "  Installed: (none)"; echo "  Candidate: 1.0-1"; echo "  Version table:"
seq 1 20000 | sed "s/^/     1.0-/"'
stand_in id 'echo "$UID_SHOWN"'

# Runs setup.sh on an os-release naming CODENAME as the user UID_SHOWN,
# against the archive of ARCHIVE_RELEASE (default CODENAME).
run_setup() {
  local codename=$1 archive=$here/archive/${ARCHIVE_RELEASE:-$1}
  [ -f "$archive" ] || { fail "no stand-in archive $archive"; return; }
  printf 'PRETTY_NAME="Debian"\nVERSION_CODENAME=%s\nID=debian\n' "$codename" >"$work/os-release"
  : >"$work/calls"
  run env PATH="$bin:$PATH" VELMORA_OS_RELEASE="$work/os-release" CALLS="$work/calls" \
    ARCHIVE="$archive" UNAVAILABLE="${UNAVAILABLE:-}" UID_SHOWN="${UID_SHOWN:-0}" "$source_dir/scripts/setup.sh"
}

# release, the archive it meets (a release unknown here meets trixie's),
# the clang packages asked for, a line on standard error or "".
while read -r codename archive clang runtime note; do
  ARCHIVE_RELEASE=$archive run_setup "$codename"
  expect_status 0
  expect_line "$work/calls" "apt-get update -q"
  expect_match "$work/calls" "^apt-get install -y --no-install-recommends .* $clang $runtime\$"
  expect_match "$work/calls" " build-essential .* googletest "
  if [ "$note" = - ]; then
    expect_no_match "$work/err" "not known"
  else
    expect_line "$work/err" "setup: Debian release '$codename' is not known here; trying the packages of trixie"
  fi
done <<'CASES'
bookworm bookworm clang-14 libclang-rt-14-dev -
trixie trixie clang-19 libclang-rt-19-dev -
forky trixie clang-19 libclang-rt-19-dev unknown
CASES

# Every package the archive lacks is named, and nothing is installed.
UNAVAILABLE="clang-19 xdotool libclang-rt-19-dev" ARCHIVE_RELEASE=trixie run_setup forky
expect_status 1
expect_line "$work/err" "setup: the archive of 'forky' has no package xdotool clang-19 libclang-rt-19-dev"
expect_no_match "$work/calls" "install"

# The archives differ: bookworm's clang is not in trixie's.
ARCHIVE_RELEASE=trixie run_setup bookworm
expect_status 1
expect_line "$work/err" "setup: the archive of 'bookworm' has no package clang-14 libclang-rt-14-dev"

# As another user it prints the command with the release's packages.
UID_SHOWN=1000 run_setup bookworm
expect_status 1
expect_line "$work/out" "setup: run as root:"
expect_match "$work/out" "^  apt-get update && apt-get install -y --no-install-recommends .* clang-14 libclang-rt-14-dev\$"
expect_no_match "$work/calls" "apt-get"
finish
