#!/usr/bin/env bash
# Runs one of the shell examples at the top of runtime/README.md (its ```sh
# blocks before "## Environment") as written, as a new user would: with
# /bin/sh, from a folder that stands for the repository root (`build` is
# this build tree, `scripts` and `tests` the checkout's), once with
# standard input at /dev/null and once with it closed, as from a CI job.
# Each run must end with status 0 within its deadline, leave exactly the
# captures that the README's text names, as PNG files, and a call log whose
# run ended with no violation, print the runtime's summary, and leave no
# process running.
#
#   readme_examples_test.sh BUILD_DIR EXAMPLE
#
# EXAMPLE: the example's place among them, from 1.
source "$(dirname "$0")/../../scripts/leftovers.sh"
become_subreaper "$0" "$@"
source "$(dirname "$0")/../scripts/script_test_support.sh"
build_dir=$(cd "${1:?usage: readme_examples_test.sh BUILD_DIR EXAMPLE}" && pwd)
example=${2:?usage: readme_examples_test.sh BUILD_DIR EXAMPLE}
readme=$source_dir/runtime/README.md

# What the README says each example leaves in captures/.
expected_captures=(
  ""
  # Velmora (OpenGL): frames 1 and 10, with the quad layer.
  "frame10_eye0.png frame10_eye1.png frame10_quad0.png frame10_view0.png frame10_view1.png
   frame1_eye0.png frame1_eye1.png frame1_quad0.png frame1_view0.png frame1_view1.png"
  # hello_xr (Vulkan): frames 1 and 20, no quad layer.
  "frame1_eye0.png frame1_eye1.png frame1_view0.png frame1_view1.png
   frame20_eye0.png frame20_eye1.png frame20_view0.png frame20_view1.png"
)
# Far more than a session of 30 frames takes, far less than a fixed wait
# of a minute.
deadline=45

# Every example of the opening is one of those above: one added there
# needs its captures here.
examples=$(awk '/^## Environment/ { exit } /^```sh$/ { n++ } END { print n + 0 }' "$readme")
if [ "$examples" -ne $(( ${#expected_captures[@]} - 1 )) ]; then
  fail "runtime/README.md opens with $examples sh examples; this test knows the captures of $(( ${#expected_captures[@]} - 1 ))"
fi
root=$work/root
mkdir -p "$root"
ln -s "$build_dir" "$root/build"
ln -s "$source_dir/scripts" "$root/scripts"
ln -s "$source_dir/tests" "$root/tests"
awk -v want="$example" '/^## Environment/ { exit }
  /^```sh$/ { n++; inside = n == want; next }
  /^```$/ { inside = 0; next }
  inside' "$readme" >"$root/example.sh"
[ -s "$root/example.sh" ] || { fail "runtime/README.md has no sh example $example before \"## Environment\""; finish; }

show_example_output() {
  echo "--- the example:" >&2; cat "$root/example.sh" >&2
  show_output
  if [ -f "$root/hello_xr.txt" ]; then echo "--- hello_xr.txt:" >&2; tail -n 30 "$root/hello_xr.txt" >&2; fi
}

# What descends from this shell already (the X server of a with-display.sh
# that this test was started by) is not the examples'.
find_leftovers
leftovers_exempt=("${leftover_pids[@]}")
for stdin in /dev/null closed; do
  what="example $example with standard input $stdin"
  failures_before=$failures
  rm -rf "$root/captures" "$root/calls.jsonl" "$root/scenario.json" "$root/key" "$root/hello_xr.txt"
  status=0
  if [ "$stdin" = closed ]; then
    (cd "$root" && exec timeout -k 5 "$deadline" sh -e example.sh <&- >"$work/out" 2>"$work/err") || status=$?
  else
    (cd "$root" && exec timeout -k 5 "$deadline" sh -e example.sh </dev/null >"$work/out" 2>"$work/err") || status=$?
  fi
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "$what did not end within $deadline s"
  elif [ "$status" -ne 0 ]; then
    fail "$what exited with status $status"
  fi
  end_leftovers "$what" || fail "$what left processes running (above)"
  made=$(cd "$root/captures" 2>/dev/null && ls | sort | tr '\n' ' ')
  expected=$(printf '%s\n' ${expected_captures[$example]} | sort | tr '\n' ' ')
  [ "$made" = "$expected" ] || fail "$what left the captures '$made', where the README says it leaves '$expected'"
  for capture in ${expected_captures[$example]}; do
    [ ! -f "$root/captures/$capture" ] || [ "$(head -c 4 "$root/captures/$capture" | tail -c 3)" = PNG ] ||
      fail "$what: captures/$capture is no PNG file"
  done
  last=$(tail -n 1 "$root/calls.jsonl" 2>/dev/null)
  case $last in
    '{"run":"end","violations":0,'*) ;;
    *) fail "$what: the call log does not end with a run of no violation: '$last'" ;;
  esac
  grep -qE '^scripted runtime: violations 0, refusals [0-9]+' "$work/err" ||
    fail "$what: no summary of the runtime's checks with 0 violations on standard error"
  [ "$failures" -eq "$failures_before" ] || show_example_output
done
finish
