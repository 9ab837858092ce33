#!/usr/bin/env bash
# The seed driver judged on a stand-in for velmora whose every seed ends in
# its own way: the seeds that end well pass, every other seed is reported
# with its reason and the line that reproduces it, and the driver fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hostile-driver-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/stand_in" <<'STAND_IN'
#!/usr/bin/env bash
case "$SCRIPTED_RUNTIME_HOSTILE_SEED" in
  1) echo "Cleaned up!"; exit 0 ;;
  2) echo "Failed to create session"; exit 1 ;;
  3) kill -SEGV $$ ;;
  4) exec sleep 30 ;;
  5) echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow" >&2; exit 1 ;;
  6) echo "x.cpp:1:2: runtime error: load of value 9" >&2; exit 0 ;;
  7) exit 3 ;;
  8) echo "Runtime Name: X"; exit 0 ;;
  9) echo "Cleaned up!"; exit 1 ;;
esac
STAND_IN
chmod +x "$work/stand_in"

status=0
output=$("$here/run_seeds.sh" --build "$work" --binary "$work/stand_in" --first 1 --count 9 --time-limit 2 2>&1) || status=$?
fail() { echo "driver_test: $*"; echo "$output"; exit 1; }

[ "$status" -eq 1 ] || fail "the driver ended with status $status, not 1"
for expected in "seed 3: signal 11" "seed 4: no end within 2 s" "seed 5: sanitizer report: ==1==ERROR: AddressSanitizer" \
                "seed 6: sanitizer report: x.cpp:1:2: runtime error" "seed 7: exit status 3" \
                "seed 8: status 0 without the cleanup" "seed 9: status 1 after the cleanup"; do
  grep -q "^FAIL $expected" <<<"$output" || fail "no line for $expected"
done
for passing in 1 2; do
  ! grep -q "^FAIL seed $passing:" <<<"$output" || fail "seed $passing failed"
done
grep -q "reproduce: .*SCRIPTED_RUNTIME_HOSTILE_SEED=5 $work/stand_in" <<<"$output" || fail "no reproduction line for seed 5"
grep -q "^hostile: 7 of 9 seeds (1..9) failed in [0-9]* s: 3 4 5 6 7 8 9 $" <<<"$output" || fail "no summary"
echo "driver_test: passed"
