# Sourced by the tests of the scripts: a work folder removed on exit, the
# run of a command with its output kept, and checks that report every
# failure and fail the test at its end.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-script-test.XXXXXX")
# Process groups the test started in the background (setsid): killed on
# exit, also when a check fails or the test stops early.
started_groups=()
end_started_groups() {
  local group
  disown -a 2>/dev/null || true
  for group in "${started_groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_started_groups EXIT
failures=0
status=0

fail() {
  echo "FAIL: $*" >&2
  failures=$(( failures + 1 ))
}

# Runs a command; its output goes to $work/out and $work/err, its exit status to $status.
run() {
  status=0
  "$@" >"$work/out" 2>"$work/err" || status=$?
}

show_output() {
  echo "--- stdout:" >&2; cat "$work/out" >&2
  echo "--- stderr:" >&2; cat "$work/err" >&2
}

# A command NAME in $work/bin running the shell text BODY.
stand_in() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}

expect_status() {
  [ "$status" -eq "$1" ] || { fail "exit status $status, expected $1"; show_output; }
}

expect_line() {
  grep -qxF -- "$2" "$1" || { fail "no line '$2' in $(basename "$1")"; show_output; }
}

expect_match() {
  grep -qE -- "$2" "$1" || { fail "nothing matches '$2' in $(basename "$1")"; cat "$1" >&2; show_output; }
}

expect_no_match() {
  ! grep -qE -- "$2" "$1" || { fail "'$2' matches in $(basename "$1")"; cat "$1" >&2; show_output; }
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "checks failed (above)" >&2
    exit 1
  fi
  echo "ok"
}

# A process that has ended (a zombie, where nothing reaps it) counts as gone,
# and so does one that ends while its state is read.
process_state() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  line=${line##*) }
  echo "${line%% *}"
}
alive() {
  local state
  state=$(process_state "$1") && [ "$state" != Z ]
}
# Waits up to SECONDS for COMMAND to succeed; says what it waited for when it did not.
wait_for() {
  local what=$1 limit=$2 deadline=$(( SECONDS + $2 ))
  shift 2
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "waited $limit s in vain for $what"
      return 1
    fi
    sleep 0.05
  done
}
gone() { ! alive "$1"; }
