#!/usr/bin/env bash
# Starts the program on the user's display, or on Qt's VNC platform when there is none.
set -euo pipefail
program="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display (DISPLAY is not set): starting on a VNC server instead; connect a VNC viewer to localhost:5900."
    export QT_QPA_PLATFORM="vnc:size=1024x768"
fi
exec "$program"
