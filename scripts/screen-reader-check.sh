#!/usr/bin/env bash
# screen-reader-check.sh [BUILD]: what a screen reader is told. Starts the program on a private
# Xvfb server with its own session and accessibility buses, prints the AT-SPI tree of the main
# window and of Conductivity before H-filter, and the events while a keyboard-only operator saves
# a pH and presses Run twice. Needs at-spi2-core, dbus, python3-pyatspi, xvfb and xdotool.
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(dirname "$(realpath "$0")")"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${SCREEN_READER_CHECK_INNER:-}" != 1 ]; then
    exec env SCREEN_READER_CHECK_INNER=1 dbus-run-session -- "$0" "$@"
fi

display=:$((70 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
app=
trap 'kill $app $bus $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/shell/drumwater" >/dev/null 2>&1 &
app=$!
sleep 2
timeout 60 /usr/bin/python3 "$here/screen_reader_listen.py"
