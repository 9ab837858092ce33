# Sourced by the scripts of the Monado stages (run.sh, trixie-root.sh,
# trixie-suite.sh through root_mounts.sh). A stage that cannot run (no root,
# the archive out of reach, a tool missing) says why and exits 77, which
# CTest and scripts/test.sh report as skipped; under CI (CI=true) it fails
# with status 1 instead, so that a missing install step cannot pass there
# as a skip.
cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $* (CI=true: a stage that cannot run fails the run)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

# Each command named must be on PATH; the first missing one cannot_run,
# naming the package that provides it.
require_commands() {
  local package=$1 command
  shift
  for command in "$@"; do
    command -v "$command" >/dev/null ||
      cannot_run "$command is not installed (scripts/setup.sh installs $package)"
  done
}
