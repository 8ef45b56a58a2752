#!/usr/bin/env bash
# Runs the core's fuzzers from the kept corpus, two at a time (the machine is shared), each for
# FUZZ_SECONDS (600 unless set), then merges the inputs that grew coverage into fuzz/corpus, kept
# small by -merge=1. A broken property stops with the input saved in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-600}
targets=(read_number format_fixed ammonia_solver filtered_solver)

run() {
    local target=$1 max_len=32
    # Long texts reach the reader's far exponents and long mantissas.
    [ "$target" = read_number ] && max_len=6000
    mkdir -p "$build/corpus/$target"
    "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" >"$build/$target.log" 2>&1
}

summary() {
    local target=$1
    printf '%-16s %s; %s\n' "$target" \
        "$(grep -m1 '^Done' "$build/$target.log" || echo 'did not finish')" \
        "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$target.log" | tail -1)"
}

failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for target in "${targets[@]:i:2}"; do
        run "$target" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
done
for target in "${targets[@]}"; do
    summary "$target"
done
if [ "$failed" -ne 0 ]; then
    echo "A fuzzer found a broken property: see $build/*.log and the crash- files in $build" >&2
    exit 1
fi
for target in "${targets[@]}"; do
    "$build/fuzz/${target}_fuzz" -merge=1 -timeout=20 "fuzz/corpus/$target" "$build/corpus/$target" \
        >"$build/$target-merge.log" 2>&1
    echo "$target: $(ls "fuzz/corpus/$target" | wc -l) inputs kept in fuzz/corpus/$target"
done
