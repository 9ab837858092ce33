#!/usr/bin/env bash
# scripts/leftovers.sh: after a stage, what it left running is named and
# killed and the stage fails, also when it was orphaned or put in a session
# of its own; what ends by itself within the wait, the shell's exempt
# helpers and the processes of other shells do not count.
set -euo pipefail
source "$(dirname "$0")/script_test_support.sh"

# A run of the stages given, as scripts/test.sh runs them: it prints each
# stage's outcome.
cat >"$work/run" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
source "$SOURCE_DIR/scripts/leftovers.sh"
become_subreaper "$0" "$@"
sleep 600 &
leftovers_exempt+=("$!")
for stage in "$@"; do
  sh -c "$stage"
  if end_leftovers "$stage" 3; then echo "passed: $stage"; else echo "FAILED: $stage"; fi
done
kill "${leftovers_exempt[@]}"
RUN
chmod +x "$work/run"

# Another shell's process, which no stage started (in a group of its own,
# which the test's end kills).
setsid sleep 600 &
other=$!
started_groups+=("$other")
cases=(
  "true"
  "sleep 0.5 &"
  "setsid sleep 601 & echo \$! >$work/setsid.pid"
  "(sleep 602 & echo \$! >$work/orphan.pid)"
)
run env SOURCE_DIR="$source_dir" "$work/run" "${cases[@]}"
expect_status 0
expect_line "$work/out" "passed: true"
expect_line "$work/out" "passed: sleep 0.5 &"
expect_line "$work/out" "FAILED: ${cases[2]}"
expect_line "$work/out" "FAILED: ${cases[3]}"
for left in setsid:601 orphan:602; do
  pid=$(cat "$work/${left%:*}.pid")
  expect_line "$work/err" "  $pid sleep ${left#*:} "
  gone "$pid" || { fail "the ${left%:*} sleep still runs"; kill "$pid"; }
done
expect_no_match "$work/err" "sleep 600"
alive "$other" || fail "another shell's process was killed"
finish
