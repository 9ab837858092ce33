#!/usr/bin/env bash
# Builds the Debian packages velmora and velmora-scripted-runtime from a
# clean export of the tracked files, in a folder outside the source tree
# (the first argument, or PACKAGE_DIR, or a new temporary folder), with all
# cores; runs lintian on them; extracts them and checks the installed files
# and the extracted binary: its help text, and a whole session on the
# extracted scripted runtime. DEB_BUILD_OPTIONS is passed on (nocheck skips
# the package build's own test run; a parallel=N in it wins over all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

out=${1:-${PACKAGE_DIR:-}}
if [ -z "$out" ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
fi
mkdir -p "$out"
out=$(realpath "$out")
case "$out/" in
"$repo"/*)
    echo "package: $out is inside the source tree; give a folder outside it" >&2
    exit 1
    ;;
esac

fail() {
    echo "package: $*" >&2
    exit 1
}

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
project_version=$(sed -n 's/^project(velmora VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] ||
    fail "debian/changelog has version $version, CMakeLists.txt $project_version"
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
# The packages depend on the libraries of the release they are built on.
release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d "\"'")
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)

# Only what git tracks (with its changes in the working tree): no build
# folders, no stray files.
source_dir=$out/velmora-$version
rm -rf "$source_dir" "$out/root"
mkdir -p "$source_dir"
git ls-files -z | tar --null --no-recursion -T - -cf - | tar -xf - -C "$source_dir"

echo "package: building for Debian ${release:-(unnamed release)} in $source_dir (log: $out/build.log)"
# Through ccache (scripts/test.sh), paths count from the export, so that the
# next export, in another folder, takes its files from the cache
# (scripts/ccache-settings.sh).
if ! (cd "$source_dir" && export CCACHE_BASEDIR=$source_dir &&
      DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
      >"$out/build.log" 2>&1; then
    tail -n 80 "$out/build.log" >&2
    fail "dpkg-buildpackage failed; the whole log is $out/build.log"
fi

# A plain install from the package's build installs Velmora's files alone:
# nothing of the tests, not even the scripted runtime.
rm -rf "$out/install"
cmake --install "$source_dir/obj-$(dpkg-architecture -q DEB_HOST_GNU_TYPE)" --prefix "$out/install" >/dev/null
(cd "$out/install" && find . ! -type d | sort) >"$out/install.files"
if ! diff -u <(printf '%s\n' ./bin/velmora ./share/doc/velmora/README.md ./share/man/man1/velmora.1) \
        "$out/install.files"; then
    fail "cmake --install installs other files than velmora, its manual page and README.md"
fi

changes=$out/velmora_${version}_${arch}.changes
echo "package: lintian $changes"
lintian --pedantic --display-info --fail-on error,warning "$changes" ||
    fail "lintian reports errors or warnings"

# What each package holds, exactly: a file more or less fails.
expected_files() {
    case $1 in
    velmora)
        printf '%s\n' ./usr/bin/velmora ./usr/share/doc/velmora/README.md.gz \
            ./usr/share/doc/velmora/changelog.gz ./usr/share/doc/velmora/copyright \
            ./usr/share/man/man1/velmora.1.gz
        ;;
    velmora-scripted-runtime)
        printf '%s\n' "./usr/lib/$multiarch/velmora/libscripted_runtime.so" \
            ./usr/share/doc/velmora-scripted-runtime/README.md.gz \
            ./usr/share/doc/velmora-scripted-runtime/changelog.gz \
            ./usr/share/doc/velmora-scripted-runtime/copyright \
            ./usr/share/velmora/scripted_runtime.json
        ;;
    esac
}
root=$out/root
for package in velmora velmora-scripted-runtime; do
    deb=$out/${package}_${version}_${arch}.deb
    [ -f "$deb" ] || fail "no $deb"
    echo "package: $package holds"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tee "$out/$package.files" | sed 's/^/    /'
    if ! diff -u <(expected_files "$package" | sort) "$out/$package.files"; then
        fail "$package does not hold exactly the expected files"
    fi
    dpkg-deb -x "$deb" "$root"
done

[ -x "$root/usr/bin/velmora" ] || fail "the binary is not executable"
zcat "$root/usr/share/man/man1/velmora.1.gz" | groff -man -ww -z ||
    fail "the manual page does not render without warnings"
library=/usr/lib/$multiarch/velmora/libscripted_runtime.so
grep -qF "\"library_path\": \"$library\"" "$root/usr/share/velmora/scripted_runtime.json" ||
    fail "the installed manifest does not name $library"

help_status=0
env -u DISPLAY "$root/usr/bin/velmora" --help >"$out/help.txt" || help_status=$?
[ "$help_status" -eq 0 ] || fail "the extracted velmora --help exited with status $help_status"
[ "$(head -n 1 "$out/help.txt")" = "$root/usr/bin/velmora:" ] ||
    fail "the extracted velmora --help does not print the help text"

# The installed manifest names the library where the package puts it; a copy
# names the extracted one instead.
sed "s|$library|$root$library|" "$root/usr/share/velmora/scripted_runtime.json" >"$out/extracted_runtime.json"
session_status=0
XR_RUNTIME_JSON=$out/extracted_runtime.json SDL_VIDEODRIVER=x11 \
    timeout 120 scripts/with-display.sh "$root/usr/bin/velmora" >"$out/session.txt" 2>"$out/session.err" ||
    session_status=$?
if [ "$session_status" -ne 0 ] || [ "$(tail -n 1 "$out/session.txt")" != "Cleaned up!" ]; then
    cat "$out/session.txt" "$out/session.err" >&2
    fail "the extracted velmora did not finish a session on the extracted runtime (status $session_status)"
fi

# The export with its build folder is large; the packages and logs stay.
rm -rf "$source_dir"
echo "package: ok, the packages for Debian ${release:-(unnamed release)} are in $out"
