#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and
# packaging Velmora need, on Debian bookworm or trixie. Safe to run again.
# As non-root it prints the command instead. The few packages whose names
# differ between releases are chosen by the release named in /etc/os-release
# (VELMORA_OS_RELEASE names another file); on a release it does not know it
# says so and tries the newest list.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev
  libopenxr-dev libopenxr-loader1 openxr-layer-corevalidation libopenxr-utils
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers
  libgl-dev libopengl-dev libgl1-mesa-dri libglx-mesa0 libx11-dev libxtst-dev
  xvfb xauth xdotool x11-utils
  nlohmann-json3-dev libpng-dev
  libgtest-dev googletest
  debootstrap wget ccache iproute2
  debhelper dpkg-dev fakeroot help2man lintian groff-base
  valgrind
  # The OpenXR conformance suite's build (tests/cts/build_cts.sh).
  libxxf86vm-dev libxrandr-dev python3
)

# The distribution's clang, for the clang build and the fuzzer.
newest_release=trixie
release_packages() {
  case $1 in
    bookworm) echo clang-14 libclang-rt-14-dev ;;
    trixie) echo clang-19 libclang-rt-19-dev ;;
    *) return 1 ;;
  esac
}

os_release=${VELMORA_OS_RELEASE:-/etc/os-release}
release=$(sed -n 's/^VERSION_CODENAME=//p' "$os_release" 2>/dev/null | tr -d "\"'" | head -n 1)
if ! release_list=$(release_packages "$release"); then
  echo "setup: Debian release '${release:-unnamed}' is not known here; trying the packages of $newest_release" >&2
  release_list=$(release_packages "$newest_release")
fi
read -r -a release_list <<< "$release_list"
packages+=("${release_list[@]}")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  exit 0
fi

command=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root:"
  echo "  apt-get update && ${command[*]}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q

# Every package the archive lacks is named, not only the first that apt
# would stop at.
not_found=()
for package in "${missing[@]}"; do
  # Read whole: grep -q stopping early would fail apt-cache's pipe.
  policy=$(apt-cache policy "$package" 2>/dev/null)
  if ! grep -q '^  Candidate: [^(]' <<< "$policy"; then
    not_found+=("$package")
  fi
done
if [ ${#not_found[@]} -ne 0 ]; then
  echo "setup: the archive of '${release:-unnamed}' has no package ${not_found[*]}" >&2
  exit 1
fi
"${command[@]}"
