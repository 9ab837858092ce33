# Sourced by scripts/test.sh and tests/under-load.sh from the repository
# root: the sanitizers' settings for the suite of a sanitizer build.
# Leaks inside system libraries are not Velmora's; see the suppression file,
# also for use_unaligned (Mesa's records behind unaligned pointers).
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:use_unaligned=1:print_suppressions=0"
# Dynamic TLS is not tracked through __tls_get_addr: on a machine with few
# cores the sanitizer's guess of a block's bounds can go wrong and crash
# LeakSanitizer's tracer at exit. The blocks stay reachable through the
# thread's vector, which is scanned with the rest of the heap.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
