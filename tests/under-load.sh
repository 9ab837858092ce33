#!/usr/bin/env bash
# The suite as on a busy machine: pinned to the cores given (taskset), each
# of them kept busy by a loop of its own, CTest at three jobs per core, run
# after run. A run fails when a test fails or when it leaves a process
# running (scripts/leftovers.sh); each run's time and failures are printed,
# and the figures of all at the end.
#
#   tests/under-load.sh [--cores LIST] [--runs N] [--sanitize] [--build DIR] [-- CTEST ARGS...]
#
# LIST is taskset's (default 0,1); N defaults to 5. DIR is built first
# (default build, or build-sanitize with --sanitize, with the settings of
# scripts/test.sh). The Monado test runs in the plain build once the trixie
# root is ready, and is left out otherwise with a note; the sanitizer build
# leaves it out as scripts/test.sh does (it builds in the root, unsanitized).
# Each run's output is kept in DIR/under-load/run-N.log.
set -euo pipefail
source "$(dirname "$0")/../scripts/leftovers.sh"
become_subreaper "$0" "$@"
cd "$(dirname "$0")/.."

cores=0,1
runs=5
sanitize=false
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --sanitize) sanitize=true; shift ;;
    --build) build_dir=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--cores LIST] [--runs N] [--sanitize] [--build DIR] [-- CTEST ARGS...]" >&2; exit 2 ;;
  esac
done
ctest_args=("$@")

# The cores of LIST one by one (taskset's commas and ranges).
core_list=()
IFS=, read -r -a parts <<<"$cores"
for part in "${parts[@]}"; do
  if [[ $part == *-* ]]; then
    for (( core = ${part%-*}; core <= ${part#*-}; core++ )); do core_list+=("$core"); done
  else
    core_list+=("$part")
  fi
done
jobs=$(( 3 * ${#core_list[@]} ))

source scripts/ccache-settings.sh
if command -v ccache >/dev/null; then
  # shellcheck disable=SC2046
  export $(ccache_environment /var/cache/velmora/ccache "$PWD")
fi
configure=(-DVELMORA_WERROR=ON)
if [ "$sanitize" = true ]; then
  build_dir=${build_dir:-build-sanitize}
  configure+=(-DVELMORA_SANITIZE=ON)
  source scripts/sanitizer-settings.sh
else
  build_dir=${build_dir:-build}
fi
taskset -c "$cores" cmake -S . -B "$build_dir" "${configure[@]}" >/dev/null
taskset -c "$cores" cmake --build "$build_dir" -j "$jobs" >/dev/null

labels=()
if [ "$sanitize" = true ]; then
  labels=(-LE monado)
elif [ ! -f /var/cache/velmora/trixie-root/.velmora-packages-complete ]; then
  echo "under-load: the trixie root is not ready (tests/monado/README.md): the Monado test is left out"
  labels=(-LE monado)
fi

# One busy loop per core, on that core alone, for as long as the runs go.
for core in "${core_list[@]}"; do
  taskset -c "$core" sh -c 'while :; do :; done' &
  leftovers_exempt+=("$!")
done
trap 'kill "${leftovers_exempt[@]}" 2>/dev/null || true' EXIT

logs=$build_dir/under-load
mkdir -p "$logs"
failed_runs=0
times=()
echo "under-load: $runs runs of $build_dir on cores $cores, busy, CTest -j $jobs ${labels[*]} ${ctest_args[*]}"
for (( run = 1; run <= runs; run++ )); do
  started=$SECONDS
  status=0
  taskset -c "$cores" scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" \
    "${labels[@]}" "${ctest_args[@]}" >"$logs/run-$run.log" 2>&1 || status=$?
  end_leftovers "run $run" || { [ "$status" -ne 0 ] || status=1; }
  times+=($(( SECONDS - started )))
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/run-$run.log" || echo "no CTest summary")
  if [ "$status" -eq 0 ]; then
    echo "under-load: run $run passed in ${times[-1]} s: $summary"
  else
    failed_runs=$(( failed_runs + 1 ))
    echo "under-load: run $run FAILED (status $status) in ${times[-1]} s: $summary; $logs/run-$run.log"
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$logs/run-$run.log"
  fi
done
total=0
for time in "${times[@]}"; do total=$(( total + time )); done
echo "under-load: $runs runs, $failed_runs failed, $(( total / runs )) s per run on average" \
  "(shortest $(printf '%s\n' "${times[@]}" | sort -n | head -n 1) s, longest $(printf '%s\n' "${times[@]}" | sort -n | tail -n 1) s)"
[ "$failed_runs" -eq 0 ]
