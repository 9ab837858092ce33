#!/bin/sh
# Prints the path of the one manifest of Mesa's lavapipe (the software
# Vulkan driver the Vulkan tests draw with) for the architecture MULTIARCH
# (a Debian multiarch name, x86_64-linux-gnu), among DIR's lvp_icd*.json
# (default /usr/share/vulkan/icd.d). A manifest whose library path is a bare
# name serves every architecture: the dynamic linker finds the process's
# own copy (trixie's lvp_icd.json); one with a full path serves the
# architecture of the folder it names (bookworm's lvp_icd.x86_64.json and,
# with i386 installed too, lvp_icd.i686.json). None, or more than one, fails
# with a message on standard error: the tests must not draw with whatever a
# glob gave.
#
#   lavapipe_icd.sh MULTIARCH [DIR]
set -eu
multiarch=${1:?usage: lavapipe_icd.sh MULTIARCH [DIR]}
dir=${2:-/usr/share/vulkan/icd.d}

found=
listed=
count=0
for manifest in "$dir"/lvp_icd*.json; do
  [ -f "$manifest" ] || continue
  library=$(sed -n 's/.*"library_path" *: *"\([^"]*\)".*/\1/p' "$manifest")
  case $library in
    */"$multiarch"/*|[!/]*) ;;
    *) continue ;;
  esac
  found=$manifest
  listed="$listed  $manifest
"
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "no lavapipe Vulkan driver manifest for $multiarch in $dir (mesa-vulkan-drivers installs it)" >&2
  exit 1
fi
if [ "$count" -gt 1 ]; then
  printf '%s lavapipe Vulkan driver manifests for %s, where one was expected:\n%s' "$count" "$multiarch" "$listed" >&2
  exit 1
fi
echo "$found"
