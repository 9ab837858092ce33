#!/usr/bin/env bash
# Builds Khronos's OpenXR Conformance Test Suite (CTS) from its release
# tarball, once per tarball: into CACHE/<the tarball's sha256>/, under a lock,
# with a stamp written last, so that a run that was stopped half-way is built
# again from the start and a finished build is reused as it is. Prints the
# path of conformance_cli on its last line.
#
#   build_cts.sh [--tarball FILE] [--cache DIR] [--jobs N] [--print-tarball]
#
# The tarball is CTS_TARBALL, or else the first shared/cts/OpenXR-CTS-*.tar.gz
# in a folder above the checkout; the cache is CTS_CACHE, or else
# /var/cache/velmora/cts. A machine without the tarball cannot run the suite
# (cannot_run: exit 77, or 1 under CI=true). --print-tarball prints the
# tarball's path and builds nothing.
#
# The release as Khronos exports it does not build or run as it is, and the
# extracted copy is prepared first:
# - its git-lfs pointer files (pictures and models) are replaced by a small
#   valid file of their own format: CMake refuses pointers, and the graphics
#   plugins decode a picture when they create their device;
# - its OpenGL plugin asks the X server's XFree86-VidMode extension for the
#   screen's mode without checking that the server has it, which Xvfb does
#   not: without the extension it takes the screen's size instead.
# The source tree is never copied into the checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/tests/monado/cannot_run.sh"

tarball=${CTS_TARBALL:-}
cache=${CTS_CACHE:-/var/cache/velmora/cts}
jobs=$(nproc)
print_tarball=false
while [ $# -gt 0 ]; do
  case $1 in
    --tarball) tarball=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --print-tarball) print_tarball=true; shift ;;
    *) echo "build_cts.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# The nearest shared/cts folder above the checkout holds the release.
find_tarball() {
  local dir=$source_dir candidate
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    for candidate in "$dir"/shared/cts/OpenXR-CTS-*.tar.gz; do
      [ -f "$candidate" ] && { echo "$candidate"; return 0; }
    done
  done
  return 1
}
if [ -z "$tarball" ]; then
  tarball=$(find_tarball) ||
    cannot_run "no OpenXR CTS release tarball (set CTS_TARBALL, or put OpenXR-CTS-<version>.tar.gz in a shared/cts folder above the checkout)"
fi
[ -f "$tarball" ] || cannot_run "the OpenXR CTS tarball $tarball does not exist"
if [ "$print_tarball" = true ]; then
  echo "$tarball"
  exit 0
fi
require_commands cmake cmake
require_commands python3 python3

sha=$(sha256sum "$tarball" | cut -d ' ' -f 1)
target=$cache/$sha
stamp=$target/.velmora-cts-complete
cli=$target/build/src/conformance/conformance_cli/conformance_cli

mkdir -p "$cache" 2>/dev/null || cannot_run "cannot make the CTS cache $cache (set CTS_CACHE to a writable folder)"
exec 9>"$target.lock"
flock 9

if [ -f "$stamp" ] && [ -x "$cli" ]; then
  echo "$cli"
  exit 0
fi

echo "build_cts.sh: building the CTS of $(basename "$tarball") (sha256 $sha) in $target" >&2
rm -rf "$target"
mkdir -p "$target/src"
tar -xzf "$tarball" -C "$target/src" --strip-components=1

# A placeholder for each git-lfs pointer: a 2x2 RGBA PNG or a GLB whose glTF
# has only its asset version, each a valid file of its format.
python3 - "$target/src" <<'EOF'
import json, os, struct, sys, zlib

def png():
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    width = height = 2
    rows = b"".join(b"\x00" + b"\x80\x80\x80\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def glb():
    text = json.dumps({"asset": {"version": "2.0"}}).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body

makers = {".png": png, ".glb": glb}
replaced = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            if not f.read(64).startswith(b"version https://git-lfs.github.com/spec/"):
                continue
        maker = makers.get(os.path.splitext(name)[1].lower())
        if maker is None:
            sys.exit(f"build_cts.sh: no placeholder for the git-lfs pointer {path}")
        with open(path, "wb") as f:
            f.write(maker())
        replaced += 1
print(f"build_cts.sh: replaced {replaced} git-lfs pointer files", file=sys.stderr)
EOF

# Without XFree86-VidMode the mode query answers the screen's size at 60 Hz
# and changes no mode.
gfxwrapper=$target/src/src/common/gfxwrapper_opengl.c
perl -0pi -e '
  s{(static bool ChangeVideoMode_XF86VidMode\([^)]*\)\s*\{\n)}{$1    int vidModeEventBase, vidModeErrorBase;
    if (!XF86VidModeQueryExtension(xDisplay, &vidModeEventBase, &vidModeErrorBase)) {
        if (currentWidth != NULL && currentHeight != NULL && currentRefreshRate != NULL) {
            *currentWidth = DisplayWidth(xDisplay, xScreen);
            *currentHeight = DisplayHeight(xDisplay, xScreen);
            *currentRefreshRate = 60.0f;
        }
        return false;
    }
} or die "ChangeVideoMode_XF86VidMode not found\n"' "$gfxwrapper"

# The plugins run on Xlib: the XCB and Wayland bindings would only add
# headers to install.
cmake -S "$target/src" -B "$target/build" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_API_LAYERS=OFF -DBUILD_TESTS=OFF -DBUILD_CONFORMANCE_TESTS=ON \
  -DPRESENTATION_BACKEND=xlib -DBUILD_WITH_XCB_HEADERS=OFF -DBUILD_WITH_WAYLAND_HEADERS=OFF >&2
cmake --build "$target/build" -j "$jobs" --target conformance_cli >&2
[ -x "$cli" ] || { echo "build_cts.sh: the build made no $cli" >&2; exit 1; }
touch "$stamp"
echo "$cli"
