#!/usr/bin/env bash
# scripts/run.sh when the active runtime is Monado and monado-service is not
# running: its lines, its status, and no build and no Velmora started;
# another runtime is left to Velmora. The build is a stand-in cmake that
# records its calls and fails.
set -euo pipefail
source "$(dirname "$0")/script_test_support.sh"

stand_in cmake 'echo "cmake $*" >>"$CALLS"; exit 1'

# Empty configuration and runtime folders, and a manifest naming LIBRARY at PATH.
write_manifest() {
  rm -rf "$work/home" "$work/system" "$work/runtime" "$work/variable"
  mkdir -p "$work/runtime" "$(dirname "$1")"
  printf '{"file_format_version": "1.0.0", "runtime": {"name": "A runtime", "library_path": "%s"}}\n' "$2" >"$1"
}

# Runs run.sh with the folders in $work and the stand-in cmake; the
# NAME=VALUE arguments are set beside them.
run_script() {
  : >"$work/calls"
  run env -u XR_RUNTIME_JSON -u DISPLAY PATH="$work/bin:$PATH" CALLS="$work/calls" \
    XDG_CONFIG_HOME="$work/home" XDG_CONFIG_DIRS="$work/system" XDG_RUNTIME_DIR="$work/runtime" \
    BUILD_DIR=build-never-made "$@" "$source_dir/scripts/run.sh" --floor
}

expect_monado_lines() {
  local manifest=$1 socket=$2
  expect_status 1
  expect_line "$work/err" "run: the installed OpenXR runtime is Monado ($manifest), and monado-service is not running (nothing listens on $socket)"
  expect_line "$work/err" "run: start it first; without a headset: XRT_COMPOSITOR_NULL=1 SIMULATED_ENABLE=1 monado-service"
  expect_line "$work/err" "run: or use the scripted runtime instead: XR_RUNTIME_JSON=$source_dir/build-never-made/runtime/scripted_runtime.json scripts/run.sh"
  expect_no_match "$work/calls" "cmake"
  [ ! -s "$work/out" ] || { fail "run.sh printed on standard output"; show_output; }
}

# Where the loader finds the manifest (the variable, the user's folder, the
# system's), and the socket in the runtime folder or, without one, in /tmp
# (where a service of this machine's may listen: then that case is left out).
while read -r place library runtime_dir; do
  manifest=$work/$place/openxr/1/active_runtime.json
  variables=()
  if [ "$place" = variable ]; then variables=(XR_RUNTIME_JSON="$manifest"); fi
  socket_dir=$work/runtime
  if [ "$runtime_dir" = unset ]; then
    if [ -e /tmp/monado_comp_ipc ]; then
      echo "note: /tmp/monado_comp_ipc exists here; the case without a runtime folder is left out"
      continue
    fi
    variables+=(XDG_RUNTIME_DIR=); socket_dir=/tmp
  fi
  write_manifest "$manifest" "$library"
  run_script "${variables[@]}"
  expect_monado_lines "$manifest" "$socket_dir/monado_comp_ipc"
done <<'CASES'
variable libopenxr_monado.so set
home /usr/lib/x86_64-linux-gnu/libopenxr_monado.so.25 set
system ../../../lib/libopenxr_monado.so unset
CASES

# A socket that a process listens on, as the service or its systemd socket does.
listen_script='my $socket = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 1)
    or die "cannot listen: $!"; sleep($ARGV[1]);'
listen_on() {
  perl -MIO::Socket::UNIX -e "$listen_script" "$@"
}

# A socket file that nothing listens on any more (a service that died) and
# another kind of file are no service.
while read -r leftover; do
  write_manifest "$work/home/openxr/1/active_runtime.json" libopenxr_monado.so
  case $leftover in
  socket) listen_on "$work/runtime/monado_comp_ipc" 0 ;;
  fifo) mkfifo "$work/runtime/monado_comp_ipc" ;;
  esac
  run_script
  expect_monado_lines "$work/home/openxr/1/active_runtime.json" "$work/runtime/monado_comp_ipc"
done <<'CASES'
socket
fifo
CASES

# With the service listening, run.sh goes on to the build.
write_manifest "$work/home/openxr/1/active_runtime.json" libopenxr_monado.so
# The listener is perl itself (exec), so that it is what gets killed, also
# when the test stops early.
( exec perl -MIO::Socket::UNIX -e "$listen_script" "$work/runtime/monado_comp_ipc" 30 ) &
listener=$!
trap 'kill "$listener" 2>/dev/null || true; end_started_groups' EXIT
for _ in $(seq 1 200); do [ -S "$work/runtime/monado_comp_ipc" ] && break; sleep 0.05; done
[ -S "$work/runtime/monado_comp_ipc" ] || fail "the stand-in service did not listen on $work/runtime/monado_comp_ipc within 10 s"
run_script
kill "$listener"
expect_match "$work/calls" "^cmake -S \. -B build-never-made"
expect_line "$work/err" "run: using the installed OpenXR runtime ($work/home/openxr/1/active_runtime.json)"

# Another runtime goes on to the build, without a word about Monado.
write_manifest "$work/system/openxr/1/active_runtime.json" libopenxr_other.so
run_script
expect_match "$work/calls" "^cmake -S \. -B build-never-made"
expect_no_match "$work/err" "Monado|monado"
expect_line "$work/err" "run: using the installed OpenXR runtime ($work/system/openxr/1/active_runtime.json)"
finish
