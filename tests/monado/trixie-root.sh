#!/usr/bin/env bash
# Makes (once) and checks a Debian trixie root with Monado, OpenXR 1.1,
# Mesa's software drivers and Velmora's build dependencies. The root lives
# outside the checkout and is reused. Two stamps mark its progress: one
# written after the base system and its apt sources are in place (else the
# root is made anew), one naming the package list, written after the last
# package installed (else the packages are installed again).
#
#   trixie-root.sh            prints the root's path once it is complete
# When Debian's packages cannot be reached to make it, says why and exits 77
# (skip), or 1 under CI (cannot_run.sh).
set -euo pipefail

root=${VELMORA_TRIXIE_ROOT:-/var/cache/velmora/trixie-root}
base_stamp=.velmora-base-complete
packages_stamp=.velmora-packages-complete

packages=(
  monado-service libopenxr1-monado
  libopenxr-dev libopenxr-loader1 libopenxr-utils openxr-layer-corevalidation openxr-layer-apidump
  libgl1-mesa-dri libglx-mesa0 mesa-vulkan-drivers libvulkan1 libvulkan-dev vulkan-validationlayers
  build-essential cmake pkg-config ccache
  libsdl2-dev libgl-dev libopengl-dev libx11-dev libxtst-dev
  nlohmann-json3-dev libpng-dev libgtest-dev
  xvfb xauth xdotool x11-utils valgrind
  debhelper dpkg-dev fakeroot help2man lintian groff-base git
)
# The packages stamp names the list: a changed list is installed again.
packages_text="packages: ${packages[*]}"

log() { echo "trixie-root: $*" >&2; }

source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"

packages_are_complete() {
  [ -f "$root/$packages_stamp" ] && [ "$(cat "$root/$packages_stamp")" = "$packages_text" ]
}

# The host reaches Debian through the URIs of its own release's sources; the
# root uses the same ones for trixie. Prints "URI" for a suite, from either
# the deb822 or the one-line format.
host_uri_for_suite() {
  local suite=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      BEGIN { RS = ""; FS = "\n" }
      {
        uri = ""; found = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
          if ($i ~ /^Suites:/) { n = split($i, s, /[ \t]+/); for (j = 2; j <= n; j++) if (s[j] == suite) found = 1 }
        }
        if (found && uri != "") { print uri; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$file"
  done
}

# Apt settings of the host that concern reaching the archive (proxies,
# validity checks of snapshot indexes) go into the root too.
host_acquire_settings() {
  apt-config dump | grep -E '^Acquire::(https?::Proxy|ftp::Proxy|Check-Valid-Until|Check-Date) ' || true
}

# Cannot run, saying why, when the archive cannot be reached.
check_archive_reachable() {
  local mirror=$1
  require_commands wget wget
  wget -q -O /dev/null --timeout=30 --tries=2 "$mirror/dists/trixie/InRelease" ||
    cannot_run "Debian's trixie packages cannot be reached (no $mirror/dists/trixie/InRelease)"
}

# The host's own release (bookworm or trixie), whose sources name the mirror.
host_release() {
  sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d "\"'" | head -n 1
}

host_mirror() {
  local mirror release
  release=$(host_release)
  mirror=$(host_uri_for_suite "$release" | head -n 1)
  [ -n "$mirror" ] || cannot_run "no Debian source for the release ${release:-(unnamed)} in the host's apt configuration"
  echo "$mirror"
}

make_base() {
  local mirror security
  mirror=$(host_mirror) || exit $?
  security=$(host_uri_for_suite "$(host_release)-security" | head -n 1)
  require_commands debootstrap debootstrap
  check_archive_reachable "$mirror"

  log "making $root (takes a few minutes)"
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    log "debootstrap failed, its log:"; tail -n 30 "$root.debootstrap.log" >&2; return 1; }

  rm -f "$root/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: trixie trixie-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$mirror"
    if [ -n "$security" ]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: trixie-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$security"
    fi
  } >"$root/etc/apt/sources.list.d/debian.sources"
  host_acquire_settings >"$root/etc/apt/apt.conf.d/90host-acquire"
  touch "$root/$base_stamp"
  log "made the base system in $root"
}

install_packages() {
  local mirror
  mirror=$(host_mirror) || exit $?
  check_archive_reachable "$mirror"
  log "installing the packages into $root"
  rm -f "$root/$packages_stamp"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -q && apt-get install -y -q --no-install-recommends ${packages[*]} && apt-get clean" \
    >"$root.install.log" 2>&1 || {
    log "installing the packages failed, its log:"; tail -n 30 "$root.install.log" >&2; return 1; }

  echo "$packages_text" >"$root/$packages_stamp"
  log "installed the packages"
}

# Sourced (tests/scripts/fresh-trixie.sh), it only defines the helpers.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  mkdir -p "$(dirname "$root")"
  # One maker at a time; the others wait and then find the root complete.
  exec 9>"$root.lock"
  flock 9
  if [ ! -f "$root/$base_stamp" ]; then
    make_base
  fi
  if ! packages_are_complete; then
    install_packages
  fi
  echo "$root"
fi
