#!/usr/bin/env bash
# Builds Velmora with warnings as errors and runs every test, and the
# end-to-end tests once more under the core validation layer; runs Khronos's
# OpenXR conformance suite against the scripted runtime; runs the
# Monado test and the whole suite on trixie in the trixie root, and README's
# commands on a fresh trixie root; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# unit and end-to-end tests and the conformance suite in that build; fuzzes
# the command line, runs the hostile seeds, builds the whole tree with
# clang, and last the Debian
# packages, on the host and in the trixie root. Prints each
# stage's wall time and CPU seconds at the end, also when a stage fails.
#
# What scales with the machine scales with its cores (nproc): parallel jobs,
# the number of hostile seeds and the fuzzing time.
set -euo pipefail
# What a stage leaves running fails it (scripts/leftovers.sh).
source "$(dirname "$0")/leftovers.sh"
become_subreaper "$0" "$@"
cd "$(dirname "$0")/.."

jobs=$(nproc)
# CTest runs two tests more than there are cores: much of a test's time goes
# to waiting for its programs, windows and X server, and the suite holds
# under far more (tests/under-load.sh). The hostile seeds keep to the cores:
# they are busy all the time.
test_jobs=$(( jobs + 2 ))
build_dir=${BUILD_DIR:-build}
sanitize_dir=${SANITIZE_BUILD_DIR:-build-sanitize}
clang_dir=${CLANG_BUILD_DIR:-build-clang}
hostile_seeds=${HOSTILE_SEEDS:-$(( 200 * jobs ))}
fuzz_seconds=${FUZZ_SECONDS:-$(( 2 * jobs > 10 ? 2 * jobs : 10 ))}

# Every build goes through ccache when it is installed (CMake takes the
# launcher from the environment when it configures a build directory).
source scripts/ccache-settings.sh
source scripts/distribution-clang.sh
if command -v ccache >/dev/null; then
  # shellcheck disable=SC2046
  export $(ccache_environment /var/cache/velmora/ccache "$PWD")
fi

stage_lines=()
# CPU seconds (user + system) of every child this shell has waited for:
# the counters of its /proc/PID/stat, in clock ticks.
clock_ticks=$(getconf CLK_TCK)
children_cpu_ticks() {
  local fields
  read -ra fields < /proc/$$/stat
  # Fields 16 and 17 (cutime, cstime); the command name before them has no spaces.
  echo $(( fields[15] + fields[16] ))
}
started_cpu_ticks=$(children_cpu_ticks)
report_stages() {
  local line cpu=$(( ($(children_cpu_ticks) - started_cpu_ticks) / clock_ticks ))
  echo "test.sh: stage wall times and CPU seconds ($jobs cores, $(( SECONDS / 60 )) min $(( SECONDS % 60 )) s and $cpu CPU s in all):"
  for line in "${stage_lines[@]}"; do echo "  $line"; done
}
trap report_stages EXIT

# Runs one stage and records its wall time and CPU seconds; a stage that exits 77 was
# skipped (it has printed why), any other failure ends the run, and so does
# a process that the stage left running.
stage() {
  local name=$1 started=$SECONDS started_cpu=$(children_cpu_ticks) status=0 outcome cpu
  shift
  echo "test.sh: stage $name"
  "$@" || status=$?
  case $status in
    0) outcome=passed ;;
    77) outcome=skipped ;;
    *) outcome="FAILED (status $status)" ;;
  esac
  if ! end_leftovers "$name"; then
    outcome="FAILED (left processes running)"
    [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || status=1
  fi
  cpu=$(( ($(children_cpu_ticks) - started_cpu) / clock_ticks ))
  stage_lines+=("$(printf '%-16s %4d s  %5d CPU s  %s' "$name" $(( SECONDS - started )) "$cpu" "$outcome")")
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then exit "$status"; fi
}

build() {
  cmake -S . -B "$build_dir" -DVELMORA_WERROR=ON
  cmake --build "$build_dir" -j "$jobs"
}

suite() {
  scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$test_jobs" -LE monado
}

# The end-to-end tests again under the Khronos core validation layer: any
# error it reports fails the test (tests/e2e/README.md names the exclusions).
validation() {
  E2E_VALIDATION=1 scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$test_jobs" -L e2e
}

# Khronos's OpenXR conformance suite against the runtime of BUILD at each
# API version of APIS (space separated) with each graphics plugin
# (tests/README.md): every non-interactive case in a process of its own. The
# suite is built once per release tarball, into a cache outside the
# checkout; without the tarball the stage says so and is skipped (under
# CI=true it fails). A plugin's API versions run at once, each printed when
# it ends: a run waits on its paced frames and timed threads more than it
# computes. Every run goes on, also after one failed.
conformance() {
  local build=$1 apis=$2 cli status=0 api plugin logs
  shift 2
  cli=$(tests/cts/build_cts.sh --jobs "$jobs") || return $?
  logs=$(mktemp -d)
  for plugin in "$@"; do
    for api in $apis; do
      tests/cts/run_cts.sh --build "$build" --cli "$cli" --plugin "$plugin" --api-version "$api" --jobs "$jobs" \
        > "$logs/$plugin-$api" 2>&1 &
    done
    for api in $apis; do
      wait -n || status=1
    done
    for api in $apis; do cat "$logs/$plugin-$api"; done
  done
  rm -rf "$logs"
  return "$status"
}

# Velmora on Monado in the trixie root; CTest reports it skipped, with the
# reason, when the root cannot be made.
monado() {
  ctest --test-dir "$build_dir" --output-on-failure -L monado
}

sanitize_build() {
  cmake -S . -B "$sanitize_dir" -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON
  cmake --build "$sanitize_dir" -j "$jobs"
}

source scripts/sanitizer-settings.sh

sanitize_suite() {
  scripts/with-display.sh ctest --test-dir "$sanitize_dir" --output-on-failure -j "$test_jobs" -LE monado
}

# The whole tree with clang and warnings as errors; the suite does not run
# again in this build. Nothing of it runs, and clang's warnings do not depend
# on optimisation or debug information, so it is built with neither. Nor with
# precompiled headers: clang's compile commands name them by absolute path,
# past ccache's rewriting, so that every checkout would compile all again;
# and so each file compiles with the headers it includes itself alone.
clang_build() {
  local version
  version=$(distribution_clang_version)
  CC=clang-$version CXX=clang++-$version cmake -S . -B "$clang_dir" -DVELMORA_WERROR=ON \
    -DCMAKE_BUILD_TYPE=None -DVELMORA_TEST_OPTIMIZATION= -DVELMORA_TEST_DEBUG_INFO= \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
  cmake --build "$clang_dir" -j "$jobs"
}

stage build build
stage suite suite
stage validation validation
stage cts conformance "$build_dir" "1.0 1.1" OpenGL Vulkan Vulkan2
stage monado monado
# The whole tree's build and suite on trixie, in the same root. On a trixie
# host it stays trixie: the root is the Monado test's, and another release
# would be a second root to make and keep for a stage that proves less.
if grep -qx 'VERSION_CODENAME=trixie' /etc/os-release; then
  echo "test.sh: the host is trixie too; the trixie stage builds in the Monado test's root all the same (one root to make and keep)"
fi
stage trixie tests/monado/trixie-suite.sh . -j "$test_jobs"
# README's commands on a fresh minimal trixie root: the scripted runtime's
# session, Monado without and with its service (tests/scripts/README.md).
stage fresh-trixie tests/scripts/fresh-trixie.sh .
stage sanitize-build sanitize_build
# The same cases against the runtime built with the sanitizers: a report fails its case.
stage cts-sanitize conformance "$sanitize_dir" "1.0 1.1" OpenGL Vulkan2
stage sanitize-suite sanitize_suite
# A short bounded run of the command-line fuzzer (clang, its own build);
# any finding fails the run (tests/fuzz/README.md has the longer one).
stage fuzz tests/fuzz/run.sh -max_total_time="$fuzz_seconds"
# Velmora against the scripted runtime's hostile mode under the sanitizers;
# a failing seed is printed with its reproduction. The sanitized suite has
# run the first seeds (hostile.seeds, tests/hostile/CMakeLists.txt): the
# stage goes on from the next one, to the number of seeds in all.
suite_hostile_seeds=60
stage hostile tests/hostile/run_seeds.sh --build "$sanitize_dir" --first $(( suite_hostile_seeds + 1 )) \
  --count $(( hostile_seeds > suite_hostile_seeds ? hostile_seeds - suite_hostile_seeds : 0 ))
stage clang-build clang_build
# The Debian packages from a clean export, lintian-clean, checked extracted.
# Their build runs the suite once more; under 8 cores it builds only what
# the packages hold instead, since the same suite has passed above.
package() {
  if [ "$jobs" -lt 8 ]; then
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} nocheck" "$@"
  else
    "$@"
  fi
}

stage package package scripts/package.sh
# The same packages built for trixie in the trixie root, and their
# autopkgtests run there.
stage trixie-package package tests/monado/trixie-package.sh .
