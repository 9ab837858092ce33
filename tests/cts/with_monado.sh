#!/usr/bin/env bash
# Runs a command beside monado-service (in the trixie root; monado_cts.sh):
# the null compositor and simulated devices, both controllers the simple
# one, in a runtime folder of its own, which the command gets as
# XDG_RUNTIME_DIR. The command starts once the service's socket exists; the
# service is stopped when the command ends, and its status is the command's.
#
#   with_monado.sh COMMAND...
set -euo pipefail

runtime_dir=$(mktemp -d /tmp/cts-monado-XXXXXX)
log=$runtime_dir.log
service=
stop_service() {
  if [ -n "$service" ] && kill -0 "$service" 2>/dev/null; then
    kill -TERM "$service"
    wait "$service" 2>/dev/null || true
  fi
  rm -rf "$runtime_dir" "$log"
}
trap stop_service EXIT
trap 'exit 130' INT TERM

# With its standard input at end of file the service does not start: a FIFO
# this shell holds open for reading and writing never ends.
mkfifo "$runtime_dir/stdin"
exec 3<>"$runtime_dir/stdin"
env XDG_RUNTIME_DIR="$runtime_dir" XRT_COMPOSITOR_NULL=1 SIMULATED_ENABLE=1 \
  SIMULATED_LEFT=simple SIMULATED_RIGHT=simple monado-service <&3 >"$log" 2>&1 &
service=$!

deadline=$(( SECONDS + 20 ))
until [ -S "$runtime_dir/monado_comp_ipc" ]; do
  if ! kill -0 "$service" 2>/dev/null; then
    echo "with_monado: monado-service ended before its socket appeared:" >&2; cat "$log" >&2; exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "with_monado: monado-service made no socket within 20 s:" >&2; cat "$log" >&2; exit 1
  fi
  sleep 0.05
done

status=0
XDG_RUNTIME_DIR=$runtime_dir "$@" || status=$?
exit "$status"
