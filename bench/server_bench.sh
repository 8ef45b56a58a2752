#!/usr/bin/env bash
# The shared journal's throughput: entries per second from recorded to on the server (each
# through the local queue) for one program, three programs of three computers (a home, so a
# local queue, each) and three programs of one computer (one queue, sent by one program at a
# time), against a PostgreSQL server of the bench's own (tests/postgres/server.sh).
#   bench/server_bench.sh BUILD_DIR [ENTRIES]
# ENTRIES (5000 unless set) per program; each program is the tests' server_recorder.
set -euo pipefail
build="${1:-build-bench}"
entries="${2:-5000}"
here=$(cd "$(dirname "$0")" && pwd)
recorder="$build/journal/tests/server_recorder"
[ -x "$recorder" ] || { echo "no $recorder: build the target server_recorder" >&2; exit 1; }
work=$(mktemp -d)
server="$work/server"
cleanup() {
    "$here/../tests/postgres/server.sh" stop "$server" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$here/../tests/postgres/server.sh" start "$server" 2>/dev/null
if [ -f "$server/unavailable" ]; then
    echo "Journal server: skipped, $(cat "$server/unavailable")"
    exit 0
fi
# shellcheck disable=SC1091
. "$server/server.env"
export PGPASSFILE
url="postgresql://$PGUSER@$PGHOST:$PGPORT/$PGDATABASE"

# run NAME PROGRAMS SHARED: PROGRAMS recorders at once, each ENTRIES entries, with a home each
# (SHARED=0) or one home (SHARED=1). Prints the entries per second of all of them together (the
# entries over the slowest one's time) and of the slowest alone.
run() {
    local name=$1 programs=$2 shared=$3 k home pids=() slowest=0 seconds
    for ((k = 1; k <= programs; k++)); do
        if [ "$shared" -eq 1 ]; then home="$work/$name-home"; else home="$work/$name-home-$k"; fi
        mkdir -p "$home"
        HOME="$home" XDG_DATA_HOME="$home/data" \
            "$recorder" "$url" "$entries" "$name-$k" >"$work/$name-$k.out" 2>"$work/$name-$k.err" &
        pids+=($!)
    done
    for ((k = 1; k <= programs; k++)); do
        if ! wait "${pids[k - 1]}"; then
            echo "$name: program $k failed: $(cat "$work/$name-$k.err")" >&2
            exit 1
        fi
        read -r _ _ seconds < <(tail -n 1 "$work/$name-$k.out")
        slowest=$(awk -v a="$slowest" -v b="$seconds" 'BEGIN { print (b > a) ? b : a }')
    done
    awk -v n="$name" -v p="$programs" -v e="$entries" -v s="$slowest" \
        'BEGIN { printf "%-28s %9d %10.2f %12.0f %14.0f\n", n, p * e, s, p * e / s, e / s }'
}

echo "Journal server: $entries entries per program, recorded to on the server (PostgreSQL" \
    "$(psql --version | awk '{ print $3 }'), local, fsync off)"
printf "%-28s %9s %10s %12s %14s\n" "" entries seconds "entries/s" "per program/s"
run one-program 1 0
run three-computers 3 0
run three-programs-one-computer 3 1
