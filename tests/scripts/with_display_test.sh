#!/usr/bin/env bash
# scripts/with-display.sh on a private Xvfb: the command's exit status is
# its own; a SIGINT or SIGTERM sent to the script's process group
# (timeout(1), a terminal) or to the script alone (a service manager)
# reaches the command while the display still answers; and killed outright,
# alone or with its group, it leaves nothing running.
set -euo pipefail
source "$(dirname "$0")/script_test_support.sh"

# The command: it leaves its pid beside itself; on a signal it says whether
# the display still answers, and exits with the status given for that signal.
cat >"$work/command" <<'COMMAND'
#!/bin/bash
on_signal() {
  if xdpyinfo >/dev/null 2>&1; then echo "$1 with the display"; else echo "$1 without the display"; fi
  exit "$2"
}
trap 'on_signal INT 3' INT
trap 'on_signal TERM 4' TERM
echo "$$" >"$(dirname "$0")/command.pid"
echo started
if [ "${1:-}" = exit ]; then exit 5; fi
# Waiting in the wait builtin, a trapped signal sent to this shell alone
# runs its trap at once (a foreground child would delay it, or keep SIGINT
# from it).
while true; do sleep 0.05 & wait $!; done
COMMAND
chmod +x "$work/command"

# The children of PID named NAME.
children_named() {
  local stat line name rest
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    name=${line#*(}
    name=${name%)*}
    rest=${line##*) }
    rest=${rest#* }
    [ "${rest%% *}" = "$1" ] && [ "$name" = "$2" ] && echo "${line%% *}"
  done
  return 0
}
has_line() { grep -qxF -- "$2" "$1" 2>/dev/null; }
command_started() { [ -s "$work/command.pid" ] && has_line "$work/out" started; }

# Plain exit: the status comes back.
run env -u DISPLAY "$source_dir/scripts/with-display.sh" "$work/command" exit
expect_status 5
expect_line "$work/out" "started"

# The script in a session of its own, as a service manager starts it (with
# SIGINT not ignored, as it would be in a background job), with the command
# of its arguments; once the command has started, $script_pid, $command_pid
# and $server_pid (its Xvfb) are set. The script leads its process group,
# as timeout(1) and a terminal's foreground job lead theirs.
# The output of the case before is gone first: the new process empties it
# only once it runs.
start_alone() {
  rm -f "$work/command.pid" "$work/out"
  setsid env --default-signal=INT -u DISPLAY "$source_dir/scripts/with-display.sh" "$@" >"$work/out" 2>"$work/err" &
  script_pid=$!
  started_groups+=("$script_pid")
  wait_for "the command to start under the script" 60 command_started || return 1
  command_pid=$(cat "$work/command.pid")
  # The server's shell leads the server's session and group.
  server_shell=$(children_named "$script_pid" sh)
  started_groups+=("$server_shell")
  server_pid=$(children_named "$server_shell" Xvfb)
  [ -n "$server_pid" ] || { fail "no Xvfb found under the script"; return 1; }
}
# The script's status once it has ended, in $status; a script that does
# not end is killed with its server.
wait_for_script() {
  status=0
  if ! wait_for "the script to end after $1" 20 gone "$script_pid"; then
    kill -KILL -- "-$script_pid" "$server_pid" 2>/dev/null || true
    return 1
  fi
  wait "$script_pid" 2>/dev/null || status=$?
}
expect_nothing_left() {
  wait_for "the command to end after $1" 20 gone "$command_pid" || true
  wait_for "Xvfb to end after $1" 20 gone "$server_pid" || true
}

# Once the command has started, a signal to the script's process group (as
# timeout(1) and a terminal's Ctrl-C send it) or to the script alone (a
# service manager) reaches the command while the display still answers.
while read -r whom signal expected; do
  if start_alone "$work/command"; then
    if [ "$whom" = group ]; then kill -s "$signal" -- "-$script_pid"; else kill -s "$signal" "$script_pid"; fi
    if wait_for_script "SIG$signal to the script's $whom"; then
      expect_status "$expected"
      expect_line "$work/out" "$signal with the display"
    fi
    expect_nothing_left "SIG$signal to the script's $whom"
  fi
done <<'CASES'
group INT 3
group TERM 4
alone INT 3
alone TERM 4
CASES

# Killed outright, alone or with its process group (as a test harness ends
# a run that took too long): the command is killed with it, and the server
# does not outlive them.
for whom in "the script alone" "the script's group"; do
  if start_alone "$work/command"; then
    if [ "$whom" = "the script alone" ]; then kill -KILL "$script_pid"; else kill -KILL -- "-$script_pid"; fi
    if wait_for_script "SIGKILL of $whom"; then
      [ "$status" -eq 137 ] || fail "SIGKILL of $whom: exit status $status, expected 137"
    fi
    expect_nothing_left "SIGKILL of $whom"
  fi
done
finish
