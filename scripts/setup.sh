#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and
# packaging Velmora need. Safe to run again. As non-root it prints the command instead.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev
  libopenxr-dev libopenxr-loader1 openxr-layer-corevalidation
  libgl-dev libopengl-dev libgl1-mesa-dri libglx-mesa0 libx11-dev libxtst-dev
  xvfb xauth xdotool x11-utils
  nlohmann-json3-dev libpng-dev
  libgtest-dev googletest
  clang-14 libclang-rt-14-dev
  debootstrap wget ccache iproute2
  debhelper dpkg-dev fakeroot help2man lintian groff-base
  valgrind
)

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
"${command[@]}"
