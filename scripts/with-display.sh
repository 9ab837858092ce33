#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for the command and stopped after it. The server is kept from
# resetting when its last client leaves, which would refuse connections made
# meanwhile. SIGINT and SIGTERM are passed on to the command, whose end is
# awaited before the server stops; the command's exit status is this
# script's.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

# The server runs in a session of its own, so that a signal to this script's
# process group (Ctrl-C, timeout(1)) cannot stop it under the command. It
# stops when this script closes its end of the pipe: at the end, or when
# the script is killed outright with its group. The server picks a free
# display number itself and reports it when ready.
number_file=$(mktemp)
exec 6> >(exec setsid sh -c 'Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$0" >/dev/null 2>&1 &
  server=$!; cat >/dev/null; kill "$server"' "$number_file")
trap 'exec 6>&-; rm -f "$number_file"' EXIT
for _ in $(seq 1 200); do
  [ -s "$number_file" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n 1 "$number_file")"
echo "with-display: using a virtual display ${DISPLAY} (Xvfb)" >&2

# The command stays in this script's process group, so that killing the
# group ends it too; as a background job it would ignore SIGINT.
env --default-signal=INT "$@" &
command_pid=$!
trap 'kill -INT "$command_pid" 2>/dev/null || true' INT
trap 'kill -TERM "$command_pid" 2>/dev/null || true' TERM
# A trapped signal ends the wait early; the command is waited for again
# until it has ended.
status=0
while true; do
  wait "$command_pid" || status=$?
  kill -0 "$command_pid" 2>/dev/null || break
  status=0
done
exit "$status"
