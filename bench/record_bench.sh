#!/usr/bin/env bash
# One `calc --record` on a journal of a million entries against the same call on an empty one:
# opening reads no page of the entries, so the goal is within 2x. The million-entry journal is
# made once (journal_bench --generate) and kept in the bench's build folder.
#   bench/record_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="${1:-build-bench}"
runs="${2:-9}"
program="$build/shell/drumwater"
large="$build/bench/record-million.sqlite"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DRUMWATER_JOURNAL

if [ ! -f "$large" ]; then
    echo "making $large (1,000,000 entries, once)"
    "$build/bench/journal_bench" --generate "$large" 1000000
fi

# median_ms JOURNAL: the median wall time of RUNS recording calls, in milliseconds.
median_ms() {
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$program" calc ph-before --ammonia 500 --record --journal "$1" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

"$program" calc ph-before --ammonia 500 --record --journal "$large" >/dev/null # brought up to date
empty=$(median_ms "$work/empty.sqlite")
full=$(median_ms "$large")
echo "Command line: calc --record, median of $runs calls"
printf "%-34s %8s\n" journal ms
printf "%-34s %8d\n" "empty" "$empty"
printf "%-34s %8d\n" "1,000,000 entries ($(($(stat -c %s "$large") / 1048576)) MB)" "$full"
awk -v e="$empty" -v f="$full" 'BEGIN { printf "%-34s %8.2f   goal <= 2\n", "ratio", f / (e > 0 ? e : 1) }'
