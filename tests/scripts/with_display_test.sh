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
finish
