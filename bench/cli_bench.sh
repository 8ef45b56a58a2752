#!/usr/bin/env bash
# The command line's batch: rows per second and peak memory for a CSV of ROWS rows (1,000,000
# unless set) of each calculator, read from a file and written to stdout (to /dev/null).
#   bench/cli_bench.sh BUILD_DIR [ROWS]
set -euo pipefail
build="${1:-build-bench}"
rows="${2:-1000000}"
program="$build/shell/drumwater"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never a display: the command line needs none.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Inputs spread over each field's working range (seeded, so each run computes the same rows);
# for pH after, chloride up to ten times what K allows, so that some rows cut it.
generate() { # generate CALCULATOR FILE
    awk -v rows="$rows" -v calculator="$1" 'BEGIN {
        srand(13)
        if (calculator == "conductivity-before") print "calculator,ph,ammonia,sodium,chloride"
        else if (calculator == "conductivity-after") print "calculator,ph,chloride"
        else if (calculator == "ph-before") print "calculator,ammonia"
        else print "calculator,k,chloride"
        for (i = 0; i < rows; i++) {
            if (calculator == "conductivity-before")
                printf "%s,%.2f,%.1f,%.1f,%.1f\n", calculator, 7 + 4 * rand(), 1000 * rand(), 100 * rand(), 100 * rand()
            else if (calculator == "conductivity-after")
                printf "%s,%.2f,%.1f\n", calculator, 6 + 2 * rand(), 1000 * rand()
            else if (calculator == "ph-before")
                printf "%s,%.1f\n", calculator, 10000 * rand()
            else {
                k = 0.06 * 10 ^ (3 * rand())
                printf "%s,%.4f,%.1f\n", calculator, k, 3000 * k * rand()
            }
        }
    }' >"$2"
}

# measure FILE: elapsed seconds and peak resident kilobytes of one batch, and the rows it
# answered (the output's lines less the header).
measure() {
    local out="$work/answer.csv" status=0
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%e %M" -o "$work/time" "$program" calc --csv "$1" >"$out" || status=$?
        read -r seconds peak <"$work/time"
    else
        # Without GNU time: the clock from bash, the peak (VmHWM) from /proc while it runs.
        local start end
        start=$(date +%s.%N)
        "$program" calc --csv "$1" >"$out" &
        local pid=$! peak=0 hwm
        while hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [ -n "$hwm" ]; do
            peak=$hwm
            sleep 0.05
        done
        wait "$pid" || status=$?
        end=$(date +%s.%N)
        seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
    fi
    # 4: a row without a result (no pH fits) is an answer too; anything else is a failure.
    if [ "$status" -ne 0 ] && [ "$status" -ne 4 ]; then
        echo "the batch ended with status $status" >&2
        exit 1
    fi
    answered=$(($(wc -l <"$out") - 1))
    results=$(grep -c $',result,\r$' "$out" || true)
    echo "$seconds $peak $answered $results"
}

echo "Command line: one batch of $rows rows per calculator (calc --csv FILE > /dev/null)"
printf "%-22s %10s %12s %10s %9s   %s\n" calculator seconds "rows/s" "peak MB" results goals
for calculator in conductivity-before conductivity-after ph-before ph-after; do
    generate "$calculator" "$work/$calculator.csv"
    read -r seconds peak answered results < <(measure "$work/$calculator.csv")
    [ "$answered" -eq "$rows" ] || { echo "$calculator: $answered rows answered of $rows" >&2; exit 1; }
    case $calculator in conductivity-*) goal=100000 ;; *) goal=50000 ;; esac
    awk -v c="$calculator" -v s="$seconds" -v p="$peak" -v n="$rows" -v r="$results" -v g="$goal" \
        'BEGIN { printf "%-22s %10.2f %12.0f %10.1f %9d   >= %d rows/s, < 50 MB\n", c, s, n / s, p / 1024, r, g }'
done
