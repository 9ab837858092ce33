#!/usr/bin/env bash
# run_cts.sh against a stand-in conformance_cli whose cases pass, fail,
# crash, hang, report a sanitizer's error, end before their case starts or
# skip, with and without their entry in an expected-skip list: each case's
# line, the closing count, what fails the run, and that every case ran in a
# process of its own, in the suite's folder, with the build's runtime (or
# another's), the plugin and the API version; and where build_cts.sh finds
# the release tarball.
set -euo pipefail
source "$(dirname "$0")/../scripts/script_test_support.sh"

# A build folder with a manifest (the stand-in never loads it).
mkdir -p "$work/build/runtime" "$work/cli"
echo '{}' >"$work/build/runtime/scripted_runtime.json"
: >"$work/build/CMakeCache.txt"

# The stand-in: lists the cases below, and runs one as its first argument
# says, writing its Catch2 XML report to the file after "xml::out=".
cat >"$work/cli/conformance_cli" <<'EOF'
#!/usr/bin/env bash
cases=(Passing Failing ListedSkip UnlistedSkip ListedPass Crashing Fatal Hanging Sanitized Unstarted)
report=
for argument in "$@"; do
  case $argument in xml::out=*) report=${argument#xml::out=} ;; esac
done
if [ "$2" = --list-tests ]; then
  { echo '<MatchingTests>'; printf '  <TestCase>\n    <Name>%s</Name>\n  </TestCase>\n' "${cases[@]}"; echo '</MatchingTests>'; } >"$report"
  exit 0
fi
echo "$1 $$ $PWD $XR_RUNTIME_JSON $*" >>"$CALLS"
open_case() { printf '<Catch2TestRun>\n  <TestCase name="%s" filename="/src/test_%s.cpp" line="10">\n' "$1" "$1" >"$report"; }
close_case() {
  printf '    <OverallResult success="%s"/>\n  </TestCase>\n  <OverallResultsCases successes="%s" failures="%s" skips="%s"/>\n</Catch2TestRun>\n' "$@" >>"$report"
}
skip() { open_case "$1"; printf '    <Skip filename="/src/t.cpp" line="3">\n      %s\n    </Skip>\n' "$2" >>"$report"; close_case true 0 0 1; exit 1; }
case $1 in
  Passing | ListedPass) open_case "$1"; close_case true 1 0 0 ;;
  Failing)
    open_case "$1"
    cat >>"$report" <<'XML'
    <Section name="a section" filename="/src/test_Failing.cpp" line="12">
      <Expression success="true" type="CHECK" filename="/src/test_Failing.cpp" line="13"><Original>a</Original><Expanded>a</Expanded></Expression>
      <Expression success="false" type="REQUIRE" filename="/src/test_Failing.cpp" line="196">
        <Original>
          result == XR_ERROR_CALL_ORDER_INVALID
        </Original>
        <Expanded>
          XR_SUCCESS == XR_ERROR_CALL_ORDER_INVALID
        </Expanded>
      </Expression>
      <Expression success="false" type="CHECK" filename="/src/test_Failing.cpp" line="200"><Original>later</Original><Expanded>later</Expanded></Expression>
    </Section>
XML
    close_case false 0 1 0; exit 1 ;;
  ListedSkip) skip "$1" "XR_EXT_example not supported" ;;
  UnlistedSkip) skip "$1" "XR_EXT_other not supported" ;;
  Crashing) open_case "$1"; echo "terminate called without an active exception" >&2; kill -ABRT $$ ;;
  Fatal)
    open_case "$1"
    printf '    <FatalErrorCondition filename="/src/test_Fatal.cpp" line="276">\n      SIGSEGV - Segmentation violation signal\n    </FatalErrorCondition>\n' >>"$report"
    close_case false 0 1 0; kill -SEGV $$ ;;
  Hanging) open_case "$1"; exec sleep 600 ;;
  Unstarted)
    printf '%s\n' "Test failure: C++ exception caught: XrResult failure [XR_ERROR_API_VERSION_UNSUPPORTED]" \
      "    Origin: CreateBasicInstance" >&2
    exit 2 ;;
  Sanitized) echo "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1" >&2; open_case "$1"; close_case true 1 0 0 ;;
esac
EOF
chmod +x "$work/cli/conformance_cli"

cat >"$work/skips.txt" <<'EOF'
# a comment, and an empty line

ListedSkip  OpenGL,Vulkan2  1.1      the runtime does not offer XR_EXT_example
ListedPass  *               *        the runtime does not offer XR_EXT_passing
Gone        *               1.0,1.1  a case the suite does not have
EOF

run_cts() {
  : >"$work/calls"
  run env CALLS="$work/calls" "$source_dir/tests/cts/run_cts.sh" --build "$work/build" --cli "$work/cli/conformance_cli" \
    --expected-skips "$work/skips.txt" --time-limit 3 --jobs 4 "$@"
}

# Every case: each line, the count, and each reason the run fails.
run_cts --plugin Vulkan2 --api-version 1.1
expect_status 1
expect_line "$work/out" "cts: 10 cases with -G Vulkan2 --apiVersion 1.1 against $work/build/runtime/scripted_runtime.json, 4 at once, 3 s each"
expect_match "$work/out" '^passed   Passing \([0-9]+ s\)$'
expect_match "$work/out" '^failed   Failing \([0-9]+ s\): test_Failing\.cpp:196: REQUIRE\(result == XR_ERROR_CALL_ORDER_INVALID\) with XR_SUCCESS == XR_ERROR_CALL_ORDER_INVALID$'
expect_match "$work/out" '^skipped  ListedSkip \([0-9]+ s\): XR_EXT_example not supported$'
expect_match "$work/out" '^skipped  UnlistedSkip \([0-9]+ s\): XR_EXT_other not supported$'
expect_match "$work/out" '^passed   ListedPass \([0-9]+ s\)$'
expect_match "$work/out" '^crashed  Crashing \([0-9]+ s\): signal 6 with an unfinished report; output: terminate called without an active exception$'
expect_match "$work/out" '^crashed  Fatal \([0-9]+ s\): test_Fatal\.cpp:276: SIGSEGV - Segmentation violation signal$'
expect_match "$work/out" '^crashed  Hanging \([0-9]+ s\): no end within 3 s$'
expect_match "$work/out" '^failed   Sanitized \([0-9]+ s\): sanitizer report: ==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1$'
expect_match "$work/out" '^failed   Unstarted \([0-9]+ s\): exit status 2 without the case.s report; output: Test failure: C\+\+ exception caught: XrResult failure \[XR_ERROR_API_VERSION_UNSUPPORTED\]$'
expect_match "$work/out" '^cts: -G Vulkan2 --apiVersion 1\.1: 2 passed, 3 failed, 3 crashed, 2 skipped of 10 in [0-9]+ s$'
for problem in "Failing failed: test_Failing.cpp:196" "UnlistedSkip skipped without an entry in skips.txt: XR_EXT_other not supported" \
  "ListedPass passed but skips.txt expects a skip \\(the runtime does not offer XR_EXT_passing\\): remove the entry" \
  "Crashing crashed: signal 6" "Fatal crashed: test_Fatal.cpp:276" "Hanging crashed: no end within 3 s" \
  "Sanitized failed: sanitizer report" "Unstarted failed: exit status 2" "skips.txt names Gone, which is not a case of the suite"; do
  expect_match "$work/out" "^cts: FAILED: $problem"
done
expect_no_match "$work/out" '^cts: FAILED: (Passing|ListedSkip) '
expect_match "$work/out" "^cts: one case again: cd $work/cli && XR_RUNTIME_JSON=$work/build/runtime/scripted_runtime.json .*conformance_cli Failing -G Vulkan2 --apiVersion 1.1$"

# Each case in a process of its own, in the suite's folder, with the build's
# runtime, the plugin and the API version.
[ "$(cut -d ' ' -f 2 "$work/calls" | sort -u | wc -l)" -eq "$(wc -l <"$work/calls")" ] ||
  { fail "two cases ran in one process"; cat "$work/calls" >&2; }
expect_line "$work/calls" "Passing $(awk '$1 == "Passing" { print $2 }' "$work/calls") $work/cli $work/build/runtime/scripted_runtime.json Passing -G Vulkan2 --apiVersion 1.1 -r console -r xml::out=$(sed -n 's/^Passing .*xml::out=//p' "$work/calls")"
for name in Passing Failing ListedSkip UnlistedSkip ListedPass Crashing Fatal Hanging Sanitized Unstarted; do
  expect_match "$work/calls" "^$name "
done

# The cases named alone; an entry for another plugin or API version does not
# count, and the list's other entries are not checked.
run_cts --plugin Vulkan --api-version 1.1 Passing ListedSkip
expect_status 1
expect_line "$work/out" "cts: FAILED: ListedSkip skipped without an entry in skips.txt: XR_EXT_example not supported"
expect_no_match "$work/out" "Gone"
run_cts --plugin Vulkan --api-version 1.0 ListedSkip
expect_status 1
run_cts --plugin Vulkan --api-version 1.1 Passing
expect_status 0
expect_match "$work/out" '^cts: -G Vulkan --apiVersion 1\.1: 1 passed, 0 failed, 0 crashed, 0 skipped of 1 in [0-9]+ s$'
run_cts --plugin Vulkan2 --api-version 1.1 Passing ListedSkip
expect_status 0
[ "$(wc -l <"$work/calls")" -eq 2 ] || { fail "cases not named ran"; cat "$work/calls" >&2; }

# Another runtime's manifest, whose skips are its own.
echo '{}' >"$work/other_runtime.json"
run_cts --runtime "$work/other_runtime.json" --any-skips Passing UnlistedSkip ListedPass
expect_status 0
expect_match "$work/out" '^cts: -G OpenGL --apiVersion 1\.0: 2 passed, 0 failed, 0 crashed, 1 skipped of 3 in [0-9]+ s$'
expect_match "$work/calls" "^Passing [0-9]+ $work/cli $work/other_runtime.json "
run_cts --runtime "$work/other_runtime.json" --any-skips Failing
expect_status 1

# The release tarball: the one named, else the nearest shared/cts folder
# above the checkout; without one the suite cannot run, which fails under CI.
mkdir -p "$work/place/checkout/tests/cts" "$work/place/checkout/tests/monado" "$work/shared/cts"
cp "$source_dir/tests/cts/build_cts.sh" "$work/place/checkout/tests/cts/"
cp "$source_dir/tests/monado/cannot_run.sh" "$work/place/checkout/tests/monado/"
find_tarball() { run env -u CI -u CTS_TARBALL "$@" "$work/place/checkout/tests/cts/build_cts.sh" --print-tarball; }
find_tarball
expect_status 77
expect_line "$work/err" "SKIP: no OpenXR CTS release tarball (set CTS_TARBALL, or put OpenXR-CTS-<version>.tar.gz in a shared/cts folder above the checkout)"
find_tarball CI=true
expect_status 1
expect_match "$work/err" '^FAILED: no OpenXR CTS release tarball .*\(CI=true: a stage that cannot run fails the run\)$'
touch "$work/shared/cts/OpenXR-CTS-9.9.9.tar.gz"
find_tarball
expect_status 0
expect_line "$work/out" "$work/shared/cts/OpenXR-CTS-9.9.9.tar.gz"
find_tarball CTS_TARBALL="$work/missing.tar.gz"
expect_status 77
expect_line "$work/err" "SKIP: the OpenXR CTS tarball $work/missing.tar.gz does not exist"

run_cts --plugin Direct3D
expect_status 2
expect_line "$work/err" "run_cts.sh: unknown plugin Direct3D"

finish
