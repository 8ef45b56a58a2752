#!/usr/bin/env bash
# Plays an operator's session on a private Xvfb server (96 dpi, no window manager): clicks and types
# at the coordinates of the layout tables, and saves every window as a PNG in screenshots/.
set -euo pipefail
build="${1:-build}"
out="${2:-screenshots}"
program="$build/shell/drumwater"
mkdir -p "$out"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$program" &
app=$!
for _ in $(seq 50); do xdotool search --name "Demo-version" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1.5 # the clock's first tick

# Window origins (client top-left; with no window manager the outer corner is the client's).
declare -A origin=(
    [main]="156 66" [about]="167 76" [help_general]="161 69" [help_after]="159 63"
    [help_ph_before]="160 68" [conductivity_before]="159 67" [conductivity_after]="158 67"
    [ph_before]="161 66" [ph_after]="161 66"
)
declare -A size=(
    [main]="453x397" [about]="329x158" [help_general]="346x356" [help_after]="398x452"
    [help_ph_before]="373x127" [conductivity_before]="449x386" [conductivity_after]="449x395"
    [ph_before]="451x396" [ph_after]="449x395"
)

# click WINDOW X Y: a left click at client coordinates of WINDOW.
click() {
    read -r ox oy <<<"${origin[$1]}"
    xdotool mousemove $((ox + $2)) $((oy + $3)) click 1
    sleep 0.4
}
# type_into WINDOW X Y TEXT: click into an edit box and type.
type_into() {
    click "$1" "$2" "$3"
    xdotool type --delay 20 "$4"
    sleep 0.2
}
shot() {
    read -r ox oy <<<"${origin[$1]}"
    import -window root -crop "${size[$1]}+$ox+$oy" +repage "$out/$2.png"
}
shot_screen() { import -window root "$out/$1.png"; }
# await CAPTION: waits until a window whose caption contains CAPTION is mapped (at most 10 s), and
# for its first paint.
await() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 0.3
}
key() { xdotool key "$1"; sleep 0.4; }

shot main main

click main 334 49 # About
await "About"
shot about about
click about 270 136 # its Close

click main 398 49 # Help
await "Help about program"
shot help_general help_general
key Escape

click main 112 162 # Conductivity, before H-filter
await "Conductivity before"
type_into conductivity_before 54 172 9
click conductivity_before 34 198
type_into conductivity_before 150 172 500
click conductivity_before 130 198
click conductivity_before 119 298 # Run
shot conductivity_before conductivity_before
click conductivity_before 353 363 # Close

click main 112 201 # Conductivity, after H-filter
await "Conductivity after"
type_into conductivity_after 154 140 6
click conductivity_after 138 164
type_into conductivity_after 270 140 100
click conductivity_after 253 164
click conductivity_after 138 273 # Run
shot conductivity_after conductivity_after
click conductivity_after 419 27 # Help
await "Help about it"
shot help_after help_after
key Escape
click conductivity_after 229 331 # Cancel

click main 329 164 # pH, before H-filter
await "pH  before"
type_into ph_before 162 140 100
click ph_before 144 164
click ph_before 142 250 # Run
shot ph_before ph_before
click ph_before 416 31 # Help
await "Short Help"
shot help_ph_before help_ph_before
key Escape
click ph_before 230 334 # Cancel

click main 328 201 # pH, after H-filter
await "pH   after"
type_into ph_after 154 140 1
click ph_after 138 164
type_into ph_after 270 140 1000
click ph_after 253 164
click ph_after 138 270 # Run: one chloride notice
shot_screen ph_after_notice
key Return
shot ph_after ph_after
click ph_after 232 337 # Cancel

click main 375 341 # Close
wait "$app" 2>/dev/null || true
echo "Screenshots in $out/"
