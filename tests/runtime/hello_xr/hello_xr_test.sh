#!/bin/sh
# Runs Khronos hello_xr with one Vulkan plugin on the scripted runtime for a
# short session, under the OpenXR core validation layer and the Khronos
# Vulkan validation layer with synchronization validation, on lavapipe.
# Passes when hello_xr ends on its own with status 0, the Vulkan layer ran
# with the settings given, neither layer reports anything, the runtime
# logged no violation (refusals are answers hello_xr may ask for: 1.1.47
# probes profiles of extensions it did not enable), and the captures of
# frame 20 show its cubes in place.
#
#   hello_xr_test.sh HELLO_XR PLUGIN MANIFEST CAPTURE_PLACES WORKDIR LAYER_SETTINGS LAVAPIPE_ICD
set -u
hello_xr=$1 plugin=$2 manifest=$3 capture_places=$4 work=$5 layer_settings=$6 lavapipe=$7
rm -rf "$work" && mkdir -p "$work/captures" || exit 1
cat > "$work/scenario.json" <<'JSON'
{"end_after_frames": 30, "capture_frames": [20], "timing": {"paced": false}}
JSON
# hello_xr quits at the first key on its standard input (or its end): a
# FIFO this shell holds open for reading and writing never ends.
mkfifo "$work/stdin" || exit 1
exec 3<>"$work/stdin"
# HELLO_XR_PRELOAD names the sanitizer's library when the runtime was built
# with it; leaks are then not looked for in hello_xr's process.
preload=
if [ -n "${HELLO_XR_PRELOAD:-}" ]; then
  preload="LD_PRELOAD=$HELLO_XR_PRELOAD"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
fi
# timeout ends hello_xr if the session never ends or it never exits.
deadline=120
timeout --kill-after=10 "$deadline" env \
  XR_RUNTIME_JSON="$manifest" \
  SCRIPTED_RUNTIME_SCENARIO="$work/scenario.json" \
  SCRIPTED_RUNTIME_CAPTURE_DIR="$work/captures" \
  SCRIPTED_RUNTIME_SUMMARY=1 \
  XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
  VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
  VK_LAYER_SETTINGS_PATH="$layer_settings" \
  VK_ICD_FILENAMES="$lavapipe" \
  LP_NUM_THREADS=1 \
  $preload \
  "$hello_xr" -g "$plugin" <&3 >"$work/hello_xr.txt" 2>&1 &
pid=$!
# timeout passes the signal on to hello_xr.
trap 'kill -TERM "$pid" 2>/dev/null' EXIT
trap 'exit 130' INT TERM
session_ended() { grep -qs "XR_SESSION_STATE_EXITING" "$work/hello_xr.txt"; }
while kill -0 "$pid" 2>/dev/null && ! session_ended; do sleep 0.1; done
# Once its session has ended, hello_xr returns from main, but its thread
# waiting for a key still holds the lock of its standard input, which
# trixie's exit() (glibc 2.41; not bookworm's 2.36) takes to flush the
# streams: the key lets it go.
if session_ended; then printf '\n' >&3; fi
wait "$pid"
status=$?
trap - EXIT
exec 3>&-
failed=0
if ! session_ended; then
  echo "the session never reached EXITING (waited $deadline s, hello_xr's status $status)"; failed=1
elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "hello_xr did not exit within $deadline s of its start, though its session reached EXITING and it was sent a key"
  failed=1
elif [ "$status" -ne 0 ]; then
  echo "hello_xr -g $plugin exited with status $status"; failed=1
fi
# The Vulkan layer's status message, which the settings make it log at
# vkCreateInstance: without it (the layer not found, or its settings not
# read) its silence would prove nothing.
if ! grep -q 'Khronos Validation Layer Active:' "$work/hello_xr.txt" ||
   ! grep -q 'Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION' "$work/hello_xr.txt"; then
  echo "the Vulkan validation layer VK_LAYER_KHRONOS_validation did not run with $layer_settings: its status message naming synchronization validation is not in hello_xr's output, so its silence proves nothing"
  failed=1
fi
# Both layers' reports, all on hello_xr's output: the Vulkan layer's logged
# there and through hello_xr's own callback, the OpenXR layer's (whose
# 1.1.47 also notes its start and end there, as VALID_DEBUG).
reports=$(grep -E 'VUID-|SYNC-|Validation (Error|Warning)|VALID_USAGE|\[(ERROR|WARNING)' "$work/hello_xr.txt" |
  grep -Ev 'cache-file|\[VALID_DEBUG[|]')
if [ -n "$reports" ]; then
  echo "the validation layers reported:"; echo "$reports" | head -20; failed=1
fi
# The runtime's summary, written when hello_xr destroys its instance, in one
# piece but maybe within a line of hello_xr's own.
summary=$(grep -o 'scripted runtime: violations.*' "$work/hello_xr.txt")
if [ -z "$summary" ]; then
  echo "the scripted runtime wrote no summary of its checks"; failed=1
elif ! printf '%s\n' "$summary" | grep -q '^scripted runtime: violations 0,'; then
  echo "the scripted runtime logged violations:"; echo "$summary"; failed=1
else
  echo "$summary"
fi
captures="$work/captures/frame20_view0.png $work/captures/frame20_view1.png $work/captures/frame20_eye0.png $work/captures/frame20_eye1.png"
"$capture_places" $captures || failed=1
[ "$failed" -eq 0 ] || { echo "hello_xr's output:"; grep -v 'Loader Message' "$work/hello_xr.txt" | tail -30; }
exit $failed
