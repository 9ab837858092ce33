#!/usr/bin/env bash
# scripts/with-display.sh on a private Xvfb: the command's exit status is
# its own, and a SIGINT or SIGTERM sent to the script (timeout(1), a service
# manager) reaches the command while the display still answers.
set -euo pipefail
source "$(dirname "$0")/script_test_support.sh"

# The command: on a signal it says whether the display still answers, and
# exits with the status given for that signal.
cat >"$work/command" <<'COMMAND'
#!/bin/bash
on_signal() {
  if xdpyinfo >/dev/null 2>&1; then echo "$1 with the display"; else echo "$1 without the display"; fi
  exit "$2"
}
trap 'on_signal INT 3' INT
trap 'on_signal TERM 4' TERM
echo started
if [ "${1:-}" = exit ]; then exit 5; fi
while true; do sleep 0.05; done
COMMAND
chmod +x "$work/command"

# Plain exit: the status comes back.
run env -u DISPLAY "$source_dir/scripts/with-display.sh" "$work/command" exit
expect_status 5
expect_line "$work/out" "started"

# timeout(1) signals the script and its process group, as a terminal's Ctrl-C does.
while read -r signal expected; do
  run env -u DISPLAY timeout --preserve-status -k 10 -s "$signal" 3 "$source_dir/scripts/with-display.sh" "$work/command"
  expect_status "$expected"
  expect_line "$work/out" "$signal with the display"
done <<'CASES'
INT 3
TERM 4
CASES
# Killed outright with its process group, as a test harness ends a run that
# took too long: neither the command nor the server outlives it.
cat >"$work/lingering" <<'COMMAND'
#!/bin/sh
echo "$$" >"$1"
exec sleep 600
COMMAND
chmod +x "$work/lingering"
# A process that has ended (a zombie, where nothing reaps it) counts as gone.
alive() {
  [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]
}
# The children of PID named NAME.
children_named() {
  awk -v parent="$1" -v name="($2)" '$4 == parent && $2 == name { print $1 }' /proc/[0-9]*/stat 2>/dev/null
}
setsid env -u DISPLAY "$source_dir/scripts/with-display.sh" "$work/lingering" "$work/started" >/dev/null 2>&1 &
script_pid=$!
for _ in $(seq 1 200); do [ -s "$work/started" ] && break; sleep 0.05; done
command_pid=$(cat "$work/started")
server_pid=$(children_named "$(children_named "$script_pid" sh)" Xvfb)
[ -n "$server_pid" ] || fail "no Xvfb found under the script"
kill -KILL -- "-$script_pid"
wait "$script_pid" 2>/dev/null || true
for _ in $(seq 1 100); do
  alive "$command_pid" || alive "${server_pid:-0}" || break
  sleep 0.05
done
! alive "$command_pid" || { fail "the command outlived the killed script"; kill "$command_pid"; }
! alive "${server_pid:-0}" || { fail "Xvfb outlived the killed script"; kill "$server_pid"; }
finish
