#!/usr/bin/env bash
# look-shots.sh [BUILD] [OUT]: the main window and a calculator with a result, on a private Xvfb
# server, at scale factors 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR) and under a dark desktop theme
# (qt6ct's "darker" colour scheme, when qt6ct is installed), saved as PNG in OUT.
set -euo pipefail
build="${1:-build}"
out="${2:-screenshots/look}"
program="$build/shell/drumwater"
mkdir -p "$out"

display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1600x1200x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# window NAME: the id of the first window whose title holds NAME, waiting for it to appear.
window() {
    for _ in $(seq 50); do
        xdotool search --name "$1" 2>/dev/null | head -1 && return 0
        sleep 0.1
    done
    return 1
}
# click ID SCALE X Y: a left click at the 96-dpi client coordinates X, Y of window ID.
click() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove "$(awk "BEGIN{print int($X + $3 * $2)}")" \
        "$(awk "BEGIN{print int($Y + $4 * $2)}")" click 1
    sleep 0.5
}

# session NAME SCALE [ENV...]: the main window, then Conductivity before H-filter after a Run.
session() {
    local name="$1" scale="$2"
    shift 2
    env QT_SCALE_FACTOR="$scale" "$@" "$program" &
    app=$!
    local main
    main=$(window "Demo-version")
    sleep 1.5 # the clock's first tick
    import -window "$main" "$out/${name}_main.png"
    click "$main" "$scale" 112 162 # Conductivity, before H-filter
    local calc
    calc=$(window "Conductivity before")
    click "$calc" "$scale" 54 172
    xdotool type --delay 20 9.2
    click "$calc" "$scale" 34 198  # Save pH
    click "$calc" "$scale" 150 172
    xdotool type --delay 20 500
    click "$calc" "$scale" 130 198 # Save ammonia
    click "$calc" "$scale" 119 298 # Run
    import -window "$calc" "$out/${name}_conductivity_before.png"
    xdotool key alt+c
    sleep 0.3
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=
}

for scale in 1 1.25 1.5 2; do
    session "scale_$scale" "$scale"
done

if command -v qt6ct >/dev/null 2>&1 && [ -e /usr/share/qt6ct/colors/darker.conf ]; then
    config=$(mktemp -d)
    mkdir -p "$config/qt6ct"
    cat >"$config/qt6ct/qt6ct.conf" <<EOF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Windows
EOF
    session dark 1 QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$config"
    rm -rf "$config"
else
    echo "qt6ct is not installed: no dark-theme pictures"
fi
echo "Pictures in $out/"
