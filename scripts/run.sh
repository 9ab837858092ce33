#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments: against the installed
# OpenXR runtime when there is one, otherwise against the scripted test
# runtime with its default scenario (a simulated stereo headset), and under
# a private Xvfb when there is no display. Says on stderr which it used.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target velmora scripted_runtime >/dev/null

# The loader's search for the active runtime: XR_RUNTIME_JSON, then
# active_runtime.json in the user's and the system's configuration folders.
installed_runtime() {
    if [ -n "${XR_RUNTIME_JSON:-}" ]; then
        echo "$XR_RUNTIME_JSON"
        return 0
    fi
    local dirs=("${XDG_CONFIG_HOME:-$HOME/.config}")
    IFS=: read -r -a system_dirs <<< "${XDG_CONFIG_DIRS:-/etc/xdg}"
    dirs+=("${system_dirs[@]}" /etc)
    for dir in "${dirs[@]}"; do
        if [ -f "$dir/openxr/1/active_runtime.json" ]; then
            echo "$dir/openxr/1/active_runtime.json"
            return 0
        fi
    done
    return 1
}

if runtime=$(installed_runtime); then
    echo "run: using the installed OpenXR runtime ($runtime)" >&2
else
    export XR_RUNTIME_JSON="$PWD/$build_dir/tests/runtime/scripted_runtime.json"
    echo "run: no OpenXR runtime is installed; using the scripted runtime with its default scenario" >&2
fi

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "run: using the display $DISPLAY" >&2
    exec "$build_dir/src/velmora" "$@"
fi
exec scripts/with-display.sh "$build_dir/src/velmora" "$@"
