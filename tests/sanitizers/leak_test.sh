#!/usr/bin/env bash
# gl_leak under the project's leak suppressions, as scripts/test.sh and the
# end-to-end harness run every program: the block its debug callback copies
# and drops, allocated while Mesa calls back into it, must be the one leak
# LeakSanitizer reports. Mesa's own records must stay hidden, and a
# suppression that hides whatever passes through a Mesa library must not
# come back.
#
#   leak_test.sh GL_LEAK_BINARY
set -euo pipefail
binary=${1:?usage: leak_test.sh GL_LEAK_BINARY}
source "$(dirname "$0")/../scripts/script_test_support.sh"
[ -n "${LSAN_OPTIONS:-}" ] || { echo "leak_test: LSAN_OPTIONS is not set" >&2; exit 1; }

# CTest sets LSAN_OPTIONS to the project's; ASAN_OPTIONS is the run's, with
# leak checking on, a status of its own for a leak and the report on stderr.
run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:exitcode=23:log_path=stderr" "$binary"
expect_status 23
# GL_INVALID_ENUM: the driver had an error to report.
expect_line "$work/out" "gl_leak: glEnable(0xffff) gave 0x500"
reports=$(grep -c '^Direct leak of\|^Indirect leak of' "$work/err" || true)
[ "$reports" -eq 1 ] || { fail "$reports leak reports, expected the callback's one"; show_output; }
expect_match "$work/err" "^Direct leak of [0-9]+ byte\(s\) in 1 object\(s\) allocated from:$"
expect_match "$work/err" "^    #1 0x[0-9a-f]+ in .*copying_debug_callback"
finish
