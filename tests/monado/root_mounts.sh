# Sourced by the scripts that run in the trixie root (the Monado test, the
# Monado benchmark, the test tree's suite on trixie). Expects `root` (the
# root's path) and `source_dir` (the checkout). `enter_root` waits for the
# root's run lock, mounts /proc, /sys and /dev (as slave mounts), the X
# socket directory and the checkout (read-only, at /velmora/src), and undoes
# every mount on exit, also on failure; `in_root` runs a command in the root
# with a clean environment, the current display and the root's ccache
# settings, `in_root_loopback_only` the same with no network but loopback.
# `enter_root own-displays`
# leaves out the host's X socket directory, for runs that start their own X
# servers in the root: their sockets then cannot replace a host server's.

source "$(dirname "${BASH_SOURCE[0]}")/cannot_run.sh"

# Making and entering the root needs root.
require_root() {
  [ "$(id -u)" -eq 0 ] || cannot_run "making and entering the trixie root needs root"
}

# Mount points inside the root, unmounted in the reverse order.
root_mounts=(proc sys dev tmp/.X11-unix velmora/src)

# Prints a short key of the checkout path: each checkout keeps build
# directories of its own in the root.
checkout_key() {
  printf '%s' "$source_dir" | sha256sum | cut -c 1-12
}

root_mounts_left() {
  awk -v under="$root/" 'index($5, under) == 1 { print $5 }' /proc/self/mountinfo
}

unmount_root() {
  local index
  for (( index = ${#root_mounts[@]} - 1; index >= 0; index-- )); do
    if mountpoint -q "$root/${root_mounts[index]}"; then
      umount -R "$root/${root_mounts[index]}" || umount -R -l "$root/${root_mounts[index]}" || true
    fi
  done
  if [ -n "$(root_mounts_left)" ]; then
    echo "trixie root: mounts left under $root:" >&2
    root_mounts_left >&2
    return 1
  fi
}

mount_root() {
  local displays=$1 point
  for point in "${root_mounts[@]}"; do mkdir -p "$root/$point"; done
  mount -t proc proc "$root/proc"
  # Slave mounts: unmounting them later cannot reach the host's own trees.
  mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
  if [ "$displays" = own-displays ]; then
    chmod 1777 "$root/tmp/.X11-unix"
  else
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  fi
  mount --bind "$source_dir" "$root/velmora/src"
  mount -o remount,bind,ro "$root/velmora/src"
}

enter_root() {
  local displays=${1:-host-display}
  # One run at a time per root: the runs share its mount points.
  exec 8>"$root.run-lock"
  flock 8
  # A run that was killed (time-out) may have left its mounts behind.
  unmount_root
  trap 'unmount_root || exit 1' EXIT
  trap 'exit 130' INT TERM
  mount_root "$displays"
}

# Builds in the root go through the root's own ccache, whose cache stays in
# the root (under /var/cache/velmora on the host); every checkout's sources
# and builds are under /velmora there, so that one checkout's build takes
# another's files from the cache.
source "$source_dir/scripts/ccache-settings.sh"
root_ccache_environment() {
  if [ -x "$root/usr/bin/ccache" ]; then ccache_environment /var/cache/ccache /velmora; fi
}

# What in_root_loopback_only runs on the host.
require_loopback_only_commands() {
  require_commands util-linux unshare
  require_commands iproute2 ip
}

# The NAME=VALUE words of a command's environment in the root. CI goes in
# too: configuring there fails on a missing test tool as on the host.
root_environment() {
  printf '%s ' PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "DISPLAY=${DISPLAY:-}"
  if [ -n "${CI:-}" ]; then printf '%s ' "CI=$CI"; fi
  root_ccache_environment
}

in_root() {
  # shellcheck disable=SC2046
  chroot "$root" /usr/bin/env -i $(root_environment) "$@"
}

# Like in_root, in a network namespace of its own with only loopback up, so
# that a port the command listens on (Monado's remote driver listens on
# every address) is reachable from inside it alone. The host's unshare and
# ip set it up (the root has no iproute2; require_loopback_only_commands checks
# them before the root is made). Xlib reaches the X server through
# its socket file, which works across network namespaces; its abstract
# socket does not. It also runs in a PID namespace of its own, the command
# its first process: when the command ends, or is killed, or this script
# is, the kernel ends every process it started (services, Velmora), also
# when a test failed or crashed before it could stop them.
in_root_loopback_only() {
  # shellcheck disable=SC2046
  unshare --net --pid --fork --kill-child -- sh -c 'ip link set lo up && exec "$@"' loopback-only \
    chroot "$root" /usr/bin/env -i $(root_environment) "$@"
}
