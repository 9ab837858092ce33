#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments: against the installed
# OpenXR runtime when there is one, otherwise against the scripted test
# runtime with its default scenario (a simulated stereo headset), and under
# a private Xvfb when there is no display. Says on stderr which it used.
# When that runtime is Monado and monado-service is not running, it says
# so, and how to start it, and exits 1 without building or starting Velmora.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}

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

# Monado's runtime library is only a client of monado-service: without the
# service, creating the instance fails. The service (or its systemd socket)
# listens on this socket; one left by a service that died refuses a
# connection (perl is part of every Debian system).
is_monado() {
    grep -q 'libopenxr_monado' "$1" 2>/dev/null
}
monado_socket=${XDG_RUNTIME_DIR:-/tmp}/monado_comp_ipc
monado_is_listening() {
    [ -S "$monado_socket" ] &&
        perl -MIO::Socket::UNIX -e 'exit(IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) ? 0 : 1)' \
            "$monado_socket"
}

if runtime=$(installed_runtime); then
    if is_monado "$runtime" && ! monado_is_listening; then
        echo "run: the installed OpenXR runtime is Monado ($runtime), and monado-service is not running (nothing listens on $monado_socket)" >&2
        echo "run: start it first; without a headset: XRT_COMPOSITOR_NULL=1 SIMULATED_ENABLE=1 monado-service" >&2
        echo "run: or use the scripted runtime instead: XR_RUNTIME_JSON=$PWD/$build_dir/runtime/scripted_runtime.json scripts/run.sh" >&2
        exit 1
    fi
    echo "run: using the installed OpenXR runtime ($runtime)" >&2
else
    export XR_RUNTIME_JSON="$PWD/$build_dir/runtime/scripted_runtime.json"
    echo "run: no OpenXR runtime is installed; using the scripted runtime with its default scenario" >&2
fi

cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target velmora scripted_runtime >/dev/null

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "run: using the display $DISPLAY" >&2
    exec "$build_dir/src/velmora" "$@"
fi
exec scripts/with-display.sh "$build_dir/src/velmora" "$@"
