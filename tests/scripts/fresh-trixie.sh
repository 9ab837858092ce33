#!/usr/bin/env bash
# README's commands on a fresh Debian trixie machine: unpacks a minimal
# trixie root (debootstrap --variant=minbase, plus git and ca-certificates,
# made once and kept as an archive) into a temporary folder, clones the
# checkout's commit into it and runs there, as root:
#   1. scripts/setup.sh && scripts/run.sh, to "Cleaned up!" on the scripted
#      runtime (no display: run.sh starts its own Xvfb);
#   2. with Monado installed and no service, run.sh's lines and its failure;
#   3. with monado-service running, a session on Monado through run.sh
#      ended by timeout -s INT, to "Cleaned up!".
# Nothing of the host is in the root but the archive's mirror and proxy
# settings, the downloaded packages and a compiler cache (both under
# /var/cache/velmora). Every mount and process is undone on exit, also on
# failure, and the root removed.
#
#   fresh-trixie.sh [--test-sh] [SOURCE_DIR]
#
# --test-sh runs README's other command, scripts/setup.sh && scripts/test.sh,
# there afterwards (every stage, so it makes the Monado test's trixie root
# inside; long).
#
# VELMORA_TRIXIE_BASE names the base archive (default
# /var/cache/velmora/trixie-base.tar). When Debian's archive cannot be
# reached it skips (77) with the reason, and fails under CI=true.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
whole_suite=false
if [ "${1:-}" = --test-sh ]; then whole_suite=true; shift; fi
source_dir=$(cd "${1:-$here/../..}" && pwd)
monado_dir=$source_dir/tests/monado
source "$monado_dir/trixie-root.sh"
source "$monado_dir/root_mounts.sh"
require_root

cache=/var/cache/velmora
base_archive=${VELMORA_TRIXIE_BASE:-$cache/trixie-base.tar}
apt_cache=$cache/trixie-fresh-debs
compiler_cache=$cache/trixie-fresh-ccache
# Each step's output of the last run stays here.
logs=$cache/trixie-fresh-logs

log() { echo "fresh-trixie: $*" >&2; }
fail() { log "FAILED: $*"; exit 1; }

# The archive must answer: every step installs from it. Else the stage
# cannot run (cannot_run.sh: skipped, or failed under CI).
mirror=$(host_mirror) || exit $?
check_archive_reachable "$mirror"

# The base: trixie-root.sh's base system (its sources and archive settings)
# with git and ca-certificates, made once.
make_base_archive() {
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-trixie-base.XXXXXX")
  trap 'rm -rf --one-file-system "$work"' EXIT
  root=$work/root
  make_base
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get update -q && apt-get install -y -q --no-install-recommends git ca-certificates && apt-get clean' \
    >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; rm -rf "$work"; fail "installing git into the base failed"; }
  rm -f "$root/$base_stamp"
  tar --numeric-owner -C "$root" -cf "$base_archive.partial" .
  mv "$base_archive.partial" "$base_archive"
  rm -rf "$work"
  trap - EXIT
  log "made the base $base_archive"
}
# One run at a time: the runs share the base and the caches (apt locks its
# cache of packages).
mkdir -p "$(dirname "$base_archive")" "$apt_cache" "$compiler_cache"
exec 9>"$base_archive.lock"
flock 9
[ -f "$base_archive" ] || make_base_archive

rm -rf "$logs"
mkdir -p "$logs"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fresh-trixie.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
mkdir "$root"
tar --numeric-owner -xpf "$base_archive" -C "$root"

# Processes whose root is the fresh root or a root inside it: the service,
# Xvfb, Velmora, the Monado test's.
root_processes() {
  local entry process_root
  for entry in /proc/[0-9]*; do
    process_root=$(readlink "$entry/root" 2>/dev/null) || continue
    case $process_root/ in "$root"/*) echo "${entry#/proc/}" ;; esac
  done
  return 0
}
stop_root_processes() {
  local pids attempt
  pids=$(root_processes)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for attempt in $(seq 1 50); do
    [ -n "$(root_processes)" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2046
  kill -KILL $(root_processes) 2>/dev/null || true
}
# Mounts made inside (the Monado test's own root) go first, the deepest
# first; the root goes only once nothing is mounted in it any more.
clean_up() {
  local status=$? point
  stop_root_processes
  exec 7>&- 2>/dev/null || true
  root_mounts_left | sort -r | while read -r point; do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done
  if unmount_root; then
    rm -rf --one-file-system "$work"
  else
    log "left $work in place: something is still mounted in it"
    status=1
  fi
  exit "$status"
}

# The mounts of root_mounts.sh without the host's X sockets, and the caches.
root_mounts+=(var/cache/apt/archives var/cache/ccache)
enter_root own-displays
trap clean_up EXIT
mount --bind "$apt_cache" "$root/var/cache/apt/archives"
mount --bind "$compiler_cache" "$root/var/cache/ccache"

# A root user's login environment on the new machine, and the compiler
# cache's settings for the builds that run.sh starts; SIGINT is not ignored
# there, also in a command started in the background.
# shellcheck disable=SC2207
fresh_root_command=(chroot "$root" /usr/bin/env -i --default-signal=INT PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root LANG=C.UTF-8 $(ccache_environment /var/cache/ccache))
in_fresh_root() {
  "${fresh_root_command[@]}" "$@"
}

# Runs STEP's command in the checkout's clone; its output goes to
# $logs/STEP.out and .err, its status to $status, its time to the log.
run_step() {
  local step=$1 started=$SECONDS
  shift
  status=0
  # In the background: a signal to this script ends the wait at once, and
  # the clean-up stops the step.
  in_fresh_root sh -c 'cd /root/velmora && exec "$@"' sh "$@" >"$logs/$step.out" 2>"$logs/$step.err" &
  wait $! || status=$?
  log "$step: $* took $(( SECONDS - started )) s (status $status)"
}
show_step() {
  echo "--- $1: standard output (last lines; all of it in $logs/$1.out)" >&2; tail -n 40 "$logs/$1.out" >&2
  echo "--- $1: standard error (last lines)" >&2; tail -n 40 "$logs/$1.err" >&2
}
expect_cleaned_up() {
  [ "$(tail -n 1 "$logs/$1.out")" = "Cleaned up!" ] || { show_step "$1"; fail "$1 did not end with \"Cleaned up!\""; }
}
# Whether process PID has ended (gone, or a zombie not yet waited for).
ended() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  line=${line##*) }
  [ "${line%% *}" = Z ]
}
# Waits up to SECONDS for STEP's process PID to print LINE.
wait_for_line() {
  local step=$1 line=$2 deadline=$(( SECONDS + $3 )) pid=$4
  until grep -qxF -- "$line" "$logs/$step.out"; do
    ended "$pid" && { show_step "$step"; fail "$step ended without printing \"$line\""; }
    [ "$SECONDS" -lt "$deadline" ] || { show_step "$step"; fail "$step did not print \"$line\" within $3 s"; }
    sleep 0.1
  done
}
# Waits up to SECONDS for STEP's process PID to end.
wait_for_end() {
  local step=$1 deadline=$(( SECONDS + $2 )) pid=$3
  until ended "$pid"; do
    [ "$SECONDS" -lt "$deadline" ] || { show_step "$step"; fail "$step did not end within $2 s of SIGINT"; }
    sleep 0.1
  done
}
expect_error_line() {
  grep -qxF -- "$2" "$logs/$1.err" || { show_step "$1"; fail "$1 did not say: $2"; }
}

# The host's git clones the commit (a worktree's repository lies outside the
# checkout), copying every object into the root.
git clone -q --no-hardlinks "$source_dir" "$root/root/velmora"
log "cloned $(in_fresh_root git -C /root/velmora log -1 --format=%h) into the fresh root"

# README's first command, scripts/setup.sh && scripts/run.sh, one part at a time.
run_step setup scripts/setup.sh
[ "$status" -eq 0 ] || { show_step setup; fail "scripts/setup.sh exited with status $status"; }
run_step run scripts/run.sh
[ "$status" -eq 0 ] || { show_step run; fail "scripts/run.sh exited with status $status"; }
expect_cleaned_up run
expect_error_line run "run: no OpenXR runtime is installed; using the scripted runtime with its default scenario"

run_step install-monado env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends monado-service libopenxr1-monado mesa-vulkan-drivers
[ "$status" -eq 0 ] || { show_step install-monado; fail "installing Monado failed"; }

run_step monado-stopped scripts/run.sh
[ "$status" -ne 0 ] || { show_step monado-stopped; fail "run.sh without monado-service exited with status 0"; }
expect_error_line monado-stopped "run: start it first; without a headset: XRT_COMPOSITOR_NULL=1 SIMULATED_ENABLE=1 monado-service"
[ ! -s "$logs/monado-stopped.out" ] || { show_step monado-stopped; fail "Velmora ran without monado-service"; }

# The service as a user would start it; its input stays open (it does not
# start with its input at end of file).
mkfifo "$work/service-input"
exec 7<>"$work/service-input"
# Not through a function, so that $! is the service itself (chroot, env and
# sh each exec the next).
"${fresh_root_command[@]}" sh -c 'XRT_COMPOSITOR_NULL=1 SIMULATED_ENABLE=1 exec monado-service' \
  <&7 >"$logs/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 200); do
  [ -S "$root/tmp/monado_comp_ipc" ] && break
  sleep 0.1
done
[ -S "$root/tmp/monado_comp_ipc" ] || { tail -n 30 "$logs/service.log" >&2; fail "monado-service did not listen within 20 s"; }

# A session on Monado through run.sh, ended as a user ends it with Ctrl-C:
# SIGINT once the session has started (after run.sh's build check and its
# display, which a busy machine may make slow), then its own end. Velmora's
# output goes to a file: line-buffered, so that its lines are there as it
# prints them. Not through a function, so that $! is Velmora itself (each
# command of the chain execs the next).
session_started=$SECONDS
"${fresh_root_command[@]}" sh -c 'cd /root/velmora && exec stdbuf -oL scripts/run.sh' \
  >"$logs/monado-session.out" 2>"$logs/monado-session.err" &
session_pid=$!
wait_for_line monado-session 'Session started!' 300 "$session_pid"
kill -INT "$session_pid"
wait_for_end monado-session 60 "$session_pid"
status=0
wait "$session_pid" || status=$?
log "monado-session: scripts/run.sh took $(( SECONDS - session_started )) s (status $status)"
[ "$status" -eq 0 ] || { show_step monado-session; fail "the session on Monado exited with status $status after SIGINT"; }
grep -q '^Runtime Name: Monado' "$logs/monado-session.out" || { show_step monado-session; fail "the session did not run on Monado"; }
expect_cleaned_up monado-session

if [ "$whole_suite" = true ]; then
  # The Monado test starts services of its own.
  kill "$service_pid"
  wait "$service_pid" || true
  run_step test-sh sh -c 'scripts/setup.sh && scripts/test.sh'
  tail -n 20 "$logs/test-sh.out" >&2
  [ "$status" -eq 0 ] || { show_step test-sh; fail "scripts/test.sh exited with status $status"; }
fi
log "ok: README's commands work on a fresh trixie root"
