#!/usr/bin/env bash
# What the operator waits for, measured from outside against the bare Qt reference, side by side on
# a private Xvfb (96 dpi, no window manager): start to first paint, click to painted calculator
# window, peak memory after opening every window once; then the Run handlers and the sizes.
#   bench/program_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="${1:-build-bench}"
runs="${2:-15}"
program="$build/shell/drumwater"
reference="$build/bench/reference"
xwatch="$build/bench/xwatch"
work=$(mktemp -d)

display=:$((70 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program records as it does for an operator, into a journal of its own here.
export DRUMWATER_JOURNAL="$work/journal.sqlite"

# Screen points of the buttons (main window client at 156,66; the reference has its buttons there).
calculators="open:268,228 close open:268,267 close open:485,230 close open:484,267 close"
about_help="open:490,115 close open:554,115 close"
# The helps inside the conductivity-after and pH-before windows: only the program has them.
nested="open:268,267 open:577,94 close close open:485,230 open:577,97 close close"

run() { # run NAME OUTPUT ACTIONS... -- PROGRAM
    local name=$1 out=$2
    shift 2
    "$xwatch" --maps "$work/$name.maps" "$@" >"$out" 2>>"$work/stderr" ||
        { echo "$name failed:" >&2; cat "$out" "$work/stderr" >&2; exit 1; }
}

# A first run of each warms the font and file caches; not counted.
run program "$work/warm" $calculators -- "$program"
run reference "$work/warm" $calculators -- "$reference"
run bare "$work/warm" -- "$reference" --bare
run texts "$work/warm" -- "$reference" --texts
: >"$work/load"
for i in $(seq "$runs"); do
    run program "$work/program.$i" $calculators $about_help $nested -- "$program"
    run reference "$work/reference.$i" $calculators $about_help -- "$reference"
    run bare "$work/bare.$i" -- "$reference" --bare
    run texts "$work/texts.$i" $calculators $about_help -- "$reference" --texts
    run unrecorded "$work/unrecorded.$i" $calculators $about_help $nested -- "$program" --no-journal
    # The reference's own flow: no help open over a calculator, never three windows at once.
    run alike "$work/alike.$i" $calculators $about_help -- "$program"
    cut -d' ' -f1 /proc/loadavg >>"$work/load"
done

# median NAME KEY [FIELD]: the median over the runs of one figure.
median() {
    cat "$work/$1".* | awk -v key="$2" -v n="${3:-}" '$1 == key && (n == "" || $2 == n) { print $NF }' |
        sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
row() { # row LABEL PROGRAM REFERENCE [GOAL]
    awk -v l="$1" -v p="$2" -v r="$3" -v g="${4:-}" 'BEGIN {
        printf "%-40s %10.1f %10.1f %7.2f", l, p, r, p / r
        print g == "" ? "" : sprintf("   (goal <= %s)", g) }'
}

echo "Medians of $runs alternating runs on Xvfb (96 dpi, no window manager); the reference has as"
echo "many plain Qt controls at the same places, the bare window none"
printf "%-40s %10s %10s %7s\n" "" program reference ratio
row "start to first paint, ms" "$(median program first_paint_ms)" "$(median reference first_paint_ms)" 1.15
row "start to first paint vs bare window, ms" "$(median program first_paint_ms)" \
    "$(median bare first_paint_ms)" 1.25
names=("conductivity before" "conductivity after" "pH before" "pH after")
for n in 1 2 3 4; do
    row "click to painted ${names[$((n - 1))]}, ms" "$(median program open_ms $n)" \
        "$(median reference open_ms $n)" 1.25
done
row "peak RSS after every window, KiB" "$(median program peak_rss_kb)" \
    "$(median reference peak_rss_kb)" 1.15
row "  the same, on the reference's own flow" "$(median alike peak_rss_kb)" \
    "$(median reference peak_rss_kb)"
echo "Against the same controls showing the main window's own texts in its own fonts (--texts):"
row "start to first paint, ms" "$(median program first_paint_ms)" "$(median texts first_paint_ms)"
row "peak RSS after every window, KiB" "$(median program peak_rss_kb)" \
    "$(median texts peak_rss_kb)"
row "  that reference against the bare window" "$(median texts first_paint_ms)" \
    "$(median bare first_paint_ms)"
awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 } END {
    printf "load average (1 min) during the runs: mean %.2f, %.2f to %.2f, on %d cores\n", s / NR, lo, hi, '"$(nproc)"' }' "$work/load"
echo
echo "The same program without its journal (--no-journal): what recording costs the operator"
printf "%-40s %10s %10s %7s\n" "" recording without ratio
row "start to first paint, ms" "$(median program first_paint_ms)" \
    "$(median unrecorded first_paint_ms)" 1.05
for n in 1 2 3 4; do
    row "click to painted ${names[$((n - 1))]}, ms" "$(median program open_ms $n)" \
        "$(median unrecorded open_ms $n)" 1.05
done
row "peak RSS after every window, KiB" "$(median program peak_rss_kb)" \
    "$(median unrecorded peak_rss_kb)"
row "  without, against the reference" "$(median unrecorded peak_rss_kb)" \
    "$(median reference peak_rss_kb)" 1.15
echo

echo "Run handlers, slowest typed inputs (QElapsedTimer around the button's click, offscreen)"
QT_QPA_PLATFORM=offscreen "$build/bench/run_bench"
echo

echo "Journal writer (a thread of its own; each entry durable before the next)"
"$build/bench/journal_bench"
echo

# A million entries, made once and kept in the bench's build folder: the window and the export.
echo "Journal window and export on a million entries (offscreen)"
QT_QPA_PLATFORM=offscreen "$build/bench/journal_window_bench" "$build/bench/million.sqlite" 2>/dev/null
echo

# A server of the bench's own, filled on the server itself each time.
echo "Journal window and export on a server of a million entries (offscreen, local server)"
QT_QPA_PLATFORM=offscreen "$build/bench/journal_server_window_bench" 2>/dev/null
echo

echo "Sizes"
for f in "$program" "$reference"; do
    strip -o "$work/stripped" "$f"
    printf "%-28s stripped %8d bytes\n" "$(basename "$f")" "$(stat -c %s "$work/stripped")"
done
for name in program reference; do
    maps="$work/$name.maps"
    libs=$(grep -c '\.so' "$maps" || true)
    plugins=$(grep '/plugins/' "$maps" | xargs -r -n1 basename | tr '\n' ' ')
    fonts=$(grep -Eic '\.(ttf|otf|ttc|pfb|pfa|t1|pcf)(\.gz)?$' "$maps" || true)
    printf "%-10s %3d shared libraries; %d font files; plugins: %s\n" "$name" "$libs" "$fonts" \
        "${plugins:-none}"
done
echo "Loaded by the program:"
grep -v "^$(readlink -f "$program")$" "$work/program.maps" | sed 's/^/  /'
