#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb
# started for the command and stopped after it. The server is kept from
# resetting when its last client leaves, which would refuse connections made
# meanwhile. The command takes this script's place (exec): every signal
# sent to the script reaches the command itself, its exit status is the
# script's, and the server stops only once the command has ended.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

# The server runs in a session of its own, so that a signal to this script's
# process group (Ctrl-C, timeout(1)) cannot stop it under the command. It
# stops when the last writer of the pipe on fd 6 closes it: the command,
# which inherits it, when it ends or is killed, however that happens, or
# this script if it fails before. The server picks a free display number
# itself and reports it when ready.
number_file=$(mktemp)
exec 6> >(exec setsid sh -c 'Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$0" >/dev/null 2>&1 &
  server=$!; cat >/dev/null; kill "$server"; rm -f "$0"' "$number_file")
# A busy machine may take a while; a server that names no display by the
# deadline is a failure, not a display.
deadline=$(( SECONDS + 60 ))
until [ -s "$number_file" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "with-display: Xvfb named no display within 60 s" >&2
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(head -n 1 "$number_file")"
rm -f "$number_file"
echo "with-display: using a virtual display ${DISPLAY} (Xvfb)" >&2
exec "$@"
