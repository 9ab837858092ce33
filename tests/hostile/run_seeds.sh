#!/usr/bin/env bash
# Runs Velmora against the scripted runtime in its hostile mode, one run per
# seed, many at once, each with a time limit. Velmora may end with status 0
# (after its cleanup, "Cleaned up!" last) or 1 (without it); a signal, another
# status, a time-out or any sanitizer report fails the seed, which is printed
# with the command that reproduces it.
#
#   run_seeds.sh [--build DIR] [--first N] [--count N] [--jobs N] [--time-limit S] [--binary PATH]
#
# --build: the build directory (default build-sanitize), whose velmora and
# scripted runtime are used; --binary replaces velmora (the driver's own test
# uses it). The runs share one X display: the current one, else a private Xvfb.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=build-sanitize
first=1
count=2000
jobs=$(nproc)
time_limit=10
binary=

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --first) first=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --time-limit) time_limit=$2; shift 2 ;;
    --binary) binary=$2; shift 2 ;;
    *) echo "run_seeds.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec "$source_dir/scripts/with-display.sh" "$0" --build "$build" --first "$first" --count "$count" \
    --jobs "$jobs" --time-limit "$time_limit" ${binary:+--binary "$binary"}
fi

build=$(cd "$build" && pwd)
export HOSTILE_BINARY=${binary:-$build/src/velmora}
export HOSTILE_TIME_LIMIT=$time_limit
export HOSTILE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/hostile-XXXXXX")
trap 'rm -rf "$HOSTILE_WORK"' EXIT

# The environment of every run, also printed in the reproduction line.
# Allocations the runtime's huge counts ask for return null, as the C
# library's would, instead of ending the run inside the sanitizer. Dynamic
# TLS is not tracked, as in scripts/test.sh.
export HOSTILE_ENV="XR_RUNTIME_JSON=$build/runtime/scripted_runtime.json \
SCRIPTED_RUNTIME_SCENARIO=$here/scenario.json SDL_VIDEODRIVER=x11 \
ASAN_OPTIONS=detect_leaks=1:exitcode=86:allocator_may_return_null=1:max_allocation_size_mb=256:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87 \
LSAN_OPTIONS=suppressions=$source_dir/tests/sanitizers/lsan.supp:use_unaligned=1:print_suppressions=0"

# Options by seed, so that every feature meets the misbehaviours.
export HOSTILE_OPTIONS_0="-x --velocities -j --floor -c horizontal"
export HOSTILE_OPTIONS_1=""
export HOSTILE_OPTIONS_2="-t"
export HOSTILE_OPTIONS_3="-x -s XR_REFERENCE_SPACE_TYPE_LOCAL -c vertical"

run_seed() {
  local seed=$1
  local options_name="HOSTILE_OPTIONS_$((seed % 4))"
  local options=${!options_name}
  local out="$HOSTILE_WORK/$seed.out" err="$HOSTILE_WORK/$seed.err"
  local status=0
  # shellcheck disable=SC2086 # the environment and the options are word lists
  env -u SCRIPTED_RUNTIME_LOG -u SCRIPTED_RUNTIME_FAULT -u SCRIPTED_RUNTIME_CAPTURE_DIR -u SCRIPTED_RUNTIME_HOSTILE_KINDS \
    -u XR_ENABLE_API_LAYERS $HOSTILE_ENV SCRIPTED_RUNTIME_HOSTILE_SEED="$seed" \
    timeout -k 2 "$HOSTILE_TIME_LIMIT" "$HOSTILE_BINARY" $options >"$out" 2>"$err" </dev/null || status=$?

  local reason=
  if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' "$err"; then
    reason="sanitizer report: $(grep -m 1 -E 'ERROR: |runtime error:' "$err" | cut -c 1-200)"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    reason="no end within ${HOSTILE_TIME_LIMIT} s"
  elif [ "$status" -gt 128 ]; then
    reason="signal $((status - 128))"
  elif [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    reason="exit status $status"
  elif [ "$status" -eq 0 ] && [ "$(tail -n 1 "$out")" != "Cleaned up!" ]; then
    reason="status 0 without the cleanup as its last line"
  elif [ "$status" -eq 1 ] && grep -q '^Cleaned up!$' "$out"; then
    reason="status 1 after the cleanup"
  fi
  if [ -z "$reason" ]; then
    rm -f "$out" "$err"
    return 0
  fi
  {
    echo "FAIL seed $seed: $reason"
    echo "  reproduce: $HOSTILE_ENV SCRIPTED_RUNTIME_HOSTILE_SEED=$seed $HOSTILE_BINARY $options"
    echo "  stderr (end):"
    tail -n 15 "$err" | sed 's/^/    /'
  } >"$HOSTILE_WORK/$seed.failed"
  cat "$HOSTILE_WORK/$seed.failed"
}
export -f run_seed

# The pipeline works at all: an ordinary run ends cleanly.
# shellcheck disable=SC2086
if [ -z "$binary" ] && ! env -u SCRIPTED_RUNTIME_HOSTILE_KINDS $HOSTILE_ENV \
     timeout -k 2 "$time_limit" "$HOSTILE_BINARY" 2>"$HOSTILE_WORK/baseline.err" | grep -q '^Cleaned up!$'; then
  echo "hostile: a run without the hostile mode does not end cleanly; stderr:" >&2
  tail -n 20 "$HOSTILE_WORK/baseline.err" >&2
  exit 1
fi

started=$(date +%s)
last=$((first + count - 1))
seq "$first" "$last" | xargs -P "$jobs" -I{} bash -c 'run_seed "$@"' _ {}
elapsed=$(($(date +%s) - started))

failed=$(find "$HOSTILE_WORK" -name '*.failed' | wc -l)
if [ "$failed" -ne 0 ]; then
  echo "hostile: $failed of $count seeds ($first..$last) failed in ${elapsed} s: $(find "$HOSTILE_WORK" -name '*.failed' \
    -printf '%f\n' | sed 's/\.failed$//' | sort -n | tr '\n' ' ')"
  exit 1
fi
echo "hostile: $count seeds ($first..$last) passed in ${elapsed} s"
