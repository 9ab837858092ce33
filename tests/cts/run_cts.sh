#!/usr/bin/env bash
# Runs Khronos's OpenXR conformance suite against a build's scripted runtime:
# every non-interactive case (or the cases named), each in a process of its
# own with a time limit, many at once. Prints one line per case as it ends
# (passed, failed, crashed or skipped, with the first failed assertion or the
# skip's reason) and a closing count. Fails when a case fails or crashes, or
# is skipped without its entry in expected_skips.txt (or passes with one).
#
#   run_cts.sh [--build DIR | --runtime MANIFEST] [--plugin OpenGL|Vulkan|Vulkan2]
#              [--api-version 1.0|1.1] [--jobs N] [--time-limit S] [--cli PATH]
#              [--expected-skips FILE | --any-skips] [--keep DIR] [CASE...]
#
# --build: the build directory whose runtime is run (default build); a build
# configured with VELMORA_SANITIZE runs with the sanitizer's library
# preloaded (the suite itself is not sanitized) and any sanitizer report
# fails its case. --runtime: another runtime's manifest instead (Monado's;
# tests/cts/monado_cts.sh). --time-limit: each case's, in seconds (default 120; the
# longest case takes a few). --cli: a conformance_cli to use instead of the
# one build_cts.sh builds or has cached. --expected-skips: another list than
# expected_skips.txt, whose entries must each name a case of the suite when
# it all runs; --any-skips: no skip fails the run (another runtime offers
# other extensions). --keep: keep each case's output and report there. The
# cases share one X display: the current one, else a private Xvfb.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=build
plugin=OpenGL
api_version=1.0
jobs=$(nproc)
time_limit=120
cli=
runtime=
expected_skips=$here/expected_skips.txt
any_skips=false
keep=
cases=()
arguments=("$@")

while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --plugin) plugin=$2; shift 2 ;;
    --api-version) api_version=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --time-limit) time_limit=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --runtime) runtime=$2; shift 2 ;;
    --expected-skips) expected_skips=$2; shift 2 ;;
    --any-skips) any_skips=true; shift ;;
    --keep) keep=$2; shift 2 ;;
    -*) echo "run_cts.sh: unknown argument $1" >&2; exit 2 ;;
    *) cases+=("$1"); shift ;;
  esac
done
case $plugin in OpenGL | Vulkan | Vulkan2) ;; *) echo "run_cts.sh: unknown plugin $plugin" >&2; exit 2 ;; esac
case $api_version in 1.0 | 1.1) ;; *) echo "run_cts.sh: unknown API version $api_version" >&2; exit 2 ;; esac

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec "$source_dir/scripts/with-display.sh" "$0" "${arguments[@]}"
fi

if [ -n "$runtime" ]; then
  manifest=$runtime
  [ -f "$manifest" ] || { echo "run_cts.sh: no runtime manifest $manifest" >&2; exit 1; }
else
  build=$(cd "$build" && pwd)
  manifest=$build/runtime/scripted_runtime.json
  [ -f "$manifest" ] || { echo "run_cts.sh: $build has no scripted runtime ($manifest)" >&2; exit 1; }
fi
if [ -z "$cli" ]; then
  # build_cts.sh says why when it cannot build (77, or 1 under CI=true).
  status=0
  cli=$("$here/build_cts.sh") || status=$?
  [ "$status" -eq 0 ] || exit "$status"
fi
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/cts-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The suite loads its pictures and models from the working directory.
cli_dir=$(dirname "$cli")
list_cases() {
  (cd "$cli_dir" && "$cli" 'exclude:[interactive]' --list-tests -G "$plugin" \
    -r "xml::out=$work/list.xml" >"$work/list.out" 2>&1) ||
    { echo "run_cts.sh: conformance_cli could not list its cases:" >&2; tail -n 20 "$work/list.out" >&2; return 1; }
  sed -n 's:^ *<Name>\(.*\)</Name>$:\1:p' "$work/list.xml"
}
# The cases that run for a fixed time start first, so that none of them is
# the last to start: multithreading's threads run for about 20 s, the
# pipelined frames for a few seconds (about 20 on Monado).
long_cases=(multithreading Timed_Pipelined_Frame_Submission)
all_cases=false
if [ ${#cases[@]} -eq 0 ]; then
  all_cases=true
  mapfile -t cases < <(list_cases)
  [ ${#cases[@]} -gt 0 ] || { echo "run_cts.sh: conformance_cli listed no case" >&2; exit 1; }
fi
declare -A is_long=()
for name in "${long_cases[@]}"; do is_long[$name]=1; done
ordered=()
for name in "${cases[@]}"; do [ -z "${is_long[$name]:-}" ] || ordered+=("$name"); done
for name in "${cases[@]}"; do [ -n "${is_long[$name]:-}" ] || ordered+=("$name"); done
cases=("${ordered[@]}")

# The environment of every case, also printed in the reproduction line. The
# scripted runtime's session runs until the suite ends it, as on a real
# runtime. The Vulkan plugins run on lavapipe.
lavapipe=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
case_env=("XR_RUNTIME_JSON=$manifest" "VK_ICD_FILENAMES=$lavapipe")
[ -n "$runtime" ] || case_env+=("SCRIPTED_RUNTIME_SCENARIO=$here/scenario.json")
sanitized=false
if [ -z "$runtime" ] && grep -qx 'VELMORA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  # The suite is not built with AddressSanitizer: its library must come first
  # in the process for the sanitized runtime to load. Leaks are not looked for
  # there (the suite's own would count, and the runtime, unloaded by then, has
  # no names left); the runtime's own tests do that for the same code.
  sanitized=true
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  asan=$("${compiler:-c++}" -print-file-name=libasan.so)
  [ -f "$asan" ] || { echo "run_cts.sh: no AddressSanitizer library for $build ($asan)" >&2; exit 1; }
  case_env+=("LD_PRELOAD=$asan"
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
fi

# One case: its own process, its own report; one result line in CASE.result.
# The shell's note of a signal that ended the case is left out: the status
# and the report say it.
run_case() {
  local name=$1 status=0 started=$SECONDS result
  (cd "$CTS_CLI_DIR" && env -u SCRIPTED_RUNTIME_LOG -u SCRIPTED_RUNTIME_FAULT -u SCRIPTED_RUNTIME_CAPTURE_DIR \
    -u SCRIPTED_RUNTIME_HOSTILE_SEED -u SCRIPTED_RUNTIME_HOSTILE_KINDS -u XR_ENABLE_API_LAYERS \
    "${CTS_CASE_ENV[@]}" timeout -k 5 "$CTS_TIME_LIMIT" "$CTS_CLI" "$name" -G "$CTS_PLUGIN" \
    --apiVersion "$CTS_API_VERSION" -r console -r "xml::out=$CTS_WORK/$name.xml" \
    >"$CTS_WORK/$name.out" 2>&1 </dev/null) 2>/dev/null || status=$?
  result=$(python3 "$CTS_HERE/case_result.py" "$CTS_WORK/$name.xml" "$status" "$CTS_WORK/$name.out" "$CTS_TIME_LIMIT")
  local outcome=${result%%$'\t'*} detail=
  [ "$outcome" = "$result" ] || detail=${result#*$'\t'}
  printf '%s\t%s\t%s\n' "$name" "$outcome" "$detail" >"$CTS_WORK/$name.result"
  printf '%-8s %s (%d s)%s\n' "$outcome" "$name" "$(( SECONDS - started ))" "${detail:+: $detail}"
}
export -f run_case
export CTS_CLI=$cli CTS_CLI_DIR=$cli_dir CTS_PLUGIN=$plugin CTS_API_VERSION=$api_version
export CTS_TIME_LIMIT=$time_limit CTS_WORK=$work CTS_HERE=$here
# Arrays do not pass through the environment: the case's environment goes as
# one line per word.
CTS_CASE_ENV_LINES=$(printf '%s\n' "${case_env[@]}")
export CTS_CASE_ENV_LINES

echo "cts: ${#cases[@]} cases with -G $plugin --apiVersion $api_version against $manifest$(
  [ "$sanitized" = false ] || printf ' (sanitized)'), $jobs at once, $time_limit s each"
started=$SECONDS
printf '%s\n' "${cases[@]}" |
  xargs -P "$jobs" -I{} bash -c 'mapfile -t CTS_CASE_ENV <<< "$CTS_CASE_ENV_LINES"; run_case "$1"' _ {}
elapsed=$(( SECONDS - started ))

# The expected skips: "CASE PLUGINS API-VERSIONS REASON", PLUGINS and
# API-VERSIONS comma separated or "*".
expected_skip_reason() {
  local name=$1 entry_case entry_plugins entry_versions reason
  while read -r entry_case entry_plugins entry_versions reason; do
    [ "$entry_case" = "$name" ] || continue
    [[ ",$entry_plugins," == *",$plugin,"* || $entry_plugins == '*' ]] || continue
    [[ ",$entry_versions," == *",$api_version,"* || $entry_versions == '*' ]] || continue
    echo "$reason"
    return 0
  done < <(grep -v -e '^#' -e '^[[:space:]]*$' "$expected_skips")
  return 1
}

declare -A count=([passed]=0 [failed]=0 [crashed]=0 [skipped]=0)
problems=()
for name in "${cases[@]}"; do
  if [ ! -f "$work/$name.result" ]; then
    problems+=("$name: no result (the runner itself failed)")
    continue
  fi
  IFS=$'\t' read -r _ outcome detail <"$work/$name.result"
  count[$outcome]=$(( ${count[$outcome]} + 1 ))
  case $outcome in
    failed | crashed) problems+=("$name $outcome: $detail") ;;
    skipped) [ "$any_skips" = true ] || expected_skip_reason "$name" >/dev/null ||
      problems+=("$name skipped without an entry in $(basename "$expected_skips"): $detail") ;;
    passed) [ "$any_skips" = true ] || ! reason=$(expected_skip_reason "$name") ||
      problems+=("$name passed but $(basename "$expected_skips") expects a skip ($reason): remove the entry") ;;
  esac
done

# An entry for a case the suite does not have is a mistake in the list.
if [ "$all_cases" = true ] && [ "$any_skips" = false ]; then
  while read -r name _; do
    printf '%s\n' "${cases[@]}" | grep -qxF -- "$name" ||
      problems+=("$(basename "$expected_skips") names $name, which is not a case of the suite")
  done < <(grep -v -e '^#' -e '^[[:space:]]*$' "$expected_skips")
fi

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work"/*.out "$work"/*.xml "$keep"/ 2>/dev/null || true
fi

echo "cts: -G $plugin --apiVersion $api_version$([ "$sanitized" = false ] || printf ' (sanitized)'): ${count[passed]} passed, ${count[failed]} failed, ${count[crashed]} crashed, ${count[skipped]} skipped of ${#cases[@]} in $elapsed s"
if [ ${#problems[@]} -ne 0 ]; then
  printf 'cts: FAILED: %s\n' "${problems[@]}"
  printf 'cts: one case again: cd %s && %s%s %s %s -G %s --apiVersion %s\n' "$cli_dir" \
    "$(printf '%q ' "${case_env[@]}")" "$source_dir/scripts/with-display.sh" "$cli" "${problems[0]%% *}" \
    "$plugin" "$api_version"
  exit 1
fi
