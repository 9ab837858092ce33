# Sourced by scripts/test.sh and tests/under-load.sh: what a stage of a run
# leaves running is found, named and ended. The run's shell becomes the
# subreaper of everything it starts (prctl through perl, kept across exec),
# so that a process whose parent ends (a server in a session of its own, a
# job that outlived its test, a service in a root) becomes the shell's child
# instead of init's: after a stage, whatever still descends from the shell
# is left over. Nothing else of the machine counts, however named.
#
#   become_subreaper SCRIPT ARGS...   at the top of SCRIPT, before any cd:
#                                     runs SCRIPT again as a subreaper
#   end_leftovers STAGE [SECONDS]     after a stage: waits up to SECONDS
#                                     (default 15) for its processes to end,
#                                     then names and kills those left; fails
#                                     if there were any
#
# The shell's own helpers that outlive stages (and what they start) are
# named by pid in the array leftovers_exempt.
leftovers_exempt=()

become_subreaper() {
  [ "${VELMORA_SUBREAPER_PID:-}" != "$$" ] || return 0
  if ! perl -e 'require "syscall.ph"' 2>/dev/null; then
    echo "leftovers: perl's syscall.ph is missing: processes orphaned by a stage go unnoticed" >&2
    return 0
  fi
  export VELMORA_SUBREAPER_PID=$$
  # PR_SET_CHILD_SUBREAPER is 36.
  exec perl -e 'require "syscall.ph"; syscall(SYS_prctl(), 36, 1, 0, 0, 0) == 0 or die "leftovers: prctl: $!\n";
    exec { $ARGV[0] } @ARGV or die "leftovers: cannot run @ARGV: $!\n"' bash "$@"
}

# The processes that descend from this shell and still run (zombies do not),
# into leftover_pids; read with builtins alone, so that the shell has no
# child of its own meanwhile.
find_leftovers() {
  local stat line pid rest state
  local -A parent_of=()
  leftover_pids=()
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    pid=${line%% *}
    rest=${line##*) }
    state=${rest%% *}
    [ "$state" != Z ] || continue
    rest=${rest#* }
    parent_of[$pid]=${rest%% *}
  done
  local -A exempt=()
  for pid in "${leftovers_exempt[@]}"; do exempt[$pid]=1; done
  for pid in "${!parent_of[@]}"; do
    local at=$pid
    while [ -n "$at" ] && [ "$at" -gt 1 ] && [ "${parent_of[$at]:-}" != "$$" ] && [ -z "${exempt[$at]:-}" ]; do
      at=${parent_of[$at]:-}
    done
    [ -n "$at" ] && [ "${parent_of[$at]:-}" = "$$" ] && [ -z "${exempt[$at]:-}" ] && leftover_pids+=("$pid")
  done
  return 0
}

end_leftovers() {
  local stage=$1 deadline=$(( SECONDS + ${2:-15} )) pid
  find_leftovers
  while [ ${#leftover_pids[@]} -gt 0 ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
    find_leftovers
  done
  [ ${#leftover_pids[@]} -gt 0 ] || return 0
  echo "leftovers: stage $stage left ${#leftover_pids[@]} processes running ${2:-15} s after it ended; killed:" >&2
  for pid in "${leftover_pids[@]}"; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  kill -KILL "${leftover_pids[@]}" 2>/dev/null || true
  return 1
}
