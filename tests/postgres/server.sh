#!/usr/bin/env bash
# server.sh start|stop|pause|resume|freeze|thaw DIR: a throwaway PostgreSQL server for the tests
# that need one.
#
# start writes into DIR either
#   server.env   PGHOST PGPORT PGUSER PGDATABASE PGPASSFILE (the password role, over TCP, owner of
#                the database and with CREATEROLE, as a laboratory's journal owner),
#                PG_OPERATOR PG_REVIEWER PG_CHEMIST (three more login roles, members of nothing:
#                a test grants them what it needs), PG_SUPERUSER and PG_SOCKET_DIR (a superuser,
#                over the unix socket), PG_LOG
#   .pgpass      each login role's generated password (0600), the only place they are written
# or, when no server binaries are installed, `unavailable` with the reason, so that the tests skip.
# stop stops the server and removes everything start made; pause stops it and resume starts it
# again on the same port, its data kept; freeze stops its processes (SIGSTOP), so that it takes
# connections and answers nothing, and thaw lets them go on (SIGCONT).
#
# The cluster itself lives in a fresh folder under $TMPDIR (/tmp), not in DIR: a unix socket path must stay
# under 108 bytes, and the unprivileged user that runs the server may not reach into DIR.
set -uo pipefail

superuser=drumwater_admin
login_role=drumwater_journal
people=(lab_operator lab_reviewer lab_chemist)
database=drumwater
test_user=drumwater-test

say() { echo "postgres fixture: $*" >&2; }
die() { say "$*"; exit 1; }

usage() { die "usage: $0 start|stop|pause|resume|freeze|thaw DIR"; }
[ $# -eq 2 ] || usage
action=$1
dir=$2

find_bindir() {
    local d
    if command -v pg_config >/dev/null 2>&1; then
        d=$(pg_config --bindir 2>/dev/null)
        if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
            echo "$d"
            return 0
        fi
    fi
    for d in $(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V -r); do
        if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
            echo "$d"
            return 0
        fi
    done
    return 1
}

# PostgreSQL refuses to run as root, so as root the server runs as a system user of its own.
server_user() {
    if [ "$(id -u)" -ne 0 ]; then
        id -un
        return 0
    fi
    if ! id "$test_user" >/dev/null 2>&1; then
        # Two build folders starting at once may both try; the loser finds the user made.
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            --comment "drumwater test database server" "$test_user" >/dev/null 2>&1 ||
            id "$test_user" >/dev/null 2>&1 || {
            say "cannot create the system user $test_user; using nobody"
            echo nobody
            return 0
        }
    fi
    echo "$test_user"
}

# as_server CLUSTER COMMAND...: runs COMMAND as the server's user, from a folder it can enter.
as_server() {
    local cluster=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$cluster" && runuser -u "$(stat -c %U "$cluster")" -- "$@")
    else
        (cd "$cluster" && "$@")
    fi
}

# Whether a process runs: a killed server whose parent has gone may stay a zombie that nobody
# reaps, and a zombie answers kill -0.
running() {
    local state
    state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Stops the server of a cluster folder, whatever state an earlier run left it in, and removes it.
stop_cluster() {
    local cluster=$1 bindir pid key shmid
    [ -d "$cluster" ] || return 0
    if [ -f "$cluster/data/postmaster.pid" ]; then
        pid=$(sed -n 1p "$cluster/data/postmaster.pid")
        read -r key shmid < <(sed -n 7p "$cluster/data/postmaster.pid")
        # initdb's standalone backend writes its pid negated; that one is never signalled.
        if [[ "$pid" =~ ^[1-9][0-9]*$ ]] && running "$pid"; then
            bindir=$(find_bindir) || bindir=
            if [ -z "$bindir" ] ||
                ! as_server "$cluster" "$bindir/pg_ctl" stop -D "$cluster/data" -m fast -w -t 30 >&2; then
                say "the server (pid $pid) did not stop within 30 s; killing it"
                kill -KILL "$pid" 2>/dev/null
            fi
        fi
        # A server killed outright leaves its System V segment behind; remove it only when it is
        # still the one this server made and nothing has it attached.
        if [ -n "${shmid:-}" ] &&
            ipcs -m | awk -v k="$(printf '0x%08x' "${key:-0}")" -v i="$shmid" \
                '$1 == k && $2 == i && $6 == 0 { found = 1 } END { exit !found }'; then
            ipcrm -m "$shmid" 2>/dev/null
        fi
    fi
    rm -rf -- "$cluster"
}

stop() {
    local cluster
    if [ -f "$dir/cluster" ]; then
        cluster=$(cat "$dir/cluster")
        # Never remove a folder that start did not make.
        case "$cluster" in
        /*/drumwater-pg.??????) stop_cluster "$cluster" ;;
        *) say "ignoring an unexpected cluster path in $dir/cluster: $cluster" ;;
        esac
    fi
    # Only what start makes: DIR is named by the caller and may hold more.
    rm -f -- "$dir/server.env" "$dir/.pgpass" "$dir/unavailable" "$dir/cluster"
    rmdir -- "$dir" 2>/dev/null
    return 0
}

free_port() {
    perl -MIO::Socket::INET -e \
        'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1)
             or die "no free port: $!\n"; print $s->sockport, "\n";'
}

start() {
    local bindir user cluster port password attempt started=
    # A run that was killed never stopped its server: stop it before anything else.
    stop
    mkdir -p "$dir" || die "cannot create $dir"
    chmod 0700 "$dir"

    if ! bindir=$(find_bindir); then
        echo "no PostgreSQL server binaries (initdb, pg_ctl) found by pg_config --bindir or in" \
            "/usr/lib/postgresql/*/bin; install the package postgresql" >"$dir/unavailable"
        say "$(cat "$dir/unavailable")"
        return 0
    fi
    user=$(server_user)

    cluster=$(mktemp -d "${TMPDIR:-/tmp}/drumwater-pg.XXXXXX") || die "cannot create a folder in ${TMPDIR:-/tmp}"
    echo "$cluster" >"$dir/cluster"
    chmod 0700 "$cluster"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$user:" "$cluster" || die "cannot give $cluster to $user"
    fi

    # Trust on the socket is safe only because its folder is the server user's alone (0700);
    # TCP asks for a password.
    if ! as_server "$cluster" "$bindir/initdb" -D "$cluster/data" -U "$superuser" -E UTF8 \
        --locale=C --auth-local=trust --auth-host=scram-sha-256 --no-sync \
        >"$cluster/initdb.log" 2>&1; then
        cat "$cluster/initdb.log" >&2
        die "initdb failed (as $user, in $cluster)"
    fi
    # A throwaway cluster: durability would only slow the tests down.
    as_server "$cluster" tee -a "$cluster/data/postgresql.conf" >/dev/null <<EOF ||
listen_addresses = '127.0.0.1'
unix_socket_directories = '$cluster'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
log_statement = 'none'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
        die "cannot write $cluster/data/postgresql.conf"

    # Another process may take the port between the bind test and the server's own bind.
    for attempt in 1 2 3; do
        port=$(free_port) || die "cannot find a free local port"
        if as_server "$cluster" "$bindir/pg_ctl" start -D "$cluster/data" -w -t 30 \
            -l "$cluster/server.log" -o "-p $port" >&2; then
            started=1
            break
        fi
        say "the server did not start on port $port (attempt $attempt); its log:"
        tail -n 20 "$cluster/server.log" >&2
    done
    [ -n "$started" ] || die "the server did not start; see above"

    # The passwords go to psql on stdin, never on a command line, and the session keeps the
    # statements out of the server log even if one fails.
    local role statements=() lines=()
    for role in "$login_role" "${people[@]}"; do
        password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 32)
        [ ${#password} -eq 32 ] || die "cannot generate a password"
        if [ "$role" = "$login_role" ]; then
            statements+=("CREATE ROLE $role LOGIN CREATEROLE PASSWORD '$password';")
        else
            statements+=("CREATE ROLE $role LOGIN PASSWORD '$password';")
        fi
        lines+=("127.0.0.1:$port:*:$role:$password")
    done
    password=
    if ! printf '%s\n' "SET log_statement = 'none';" "SET log_min_error_statement = 'panic';" \
        "${statements[@]}" "CREATE DATABASE $database OWNER $login_role;" |
        as_server "$cluster" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$cluster" -p "$port" \
            -U "$superuser" -d postgres -f - >&2; then
        die "cannot create the roles $login_role ${people[*]} and the database $database"
    fi
    statements=()
    (
        umask 077
        printf '%s\n' "${lines[@]}" >"$dir/.pgpass"
    ) || die "cannot write $dir/.pgpass"
    lines=()

    cat >"$dir/server.env" <<EOF
PGHOST=127.0.0.1
PGPORT=$port
PGUSER=$login_role
PGDATABASE=$database
PGPASSFILE=$dir/.pgpass
PG_OPERATOR=${people[0]}
PG_REVIEWER=${people[1]}
PG_CHEMIST=${people[2]}
PG_SUPERUSER=$superuser
PG_SOCKET_DIR=$cluster
PG_LOG=$cluster/server.log
EOF
    say "server $("$bindir/postgres" --version) running as $user on 127.0.0.1:$port and $cluster"
}

# The server of DIR stopped (pause) and started again on its port (resume), everything else kept:
# a journal server that goes away in the middle of a run and comes back.
pause_or_resume() {
    local cluster bindir port
    [ -f "$dir/cluster" ] && [ -f "$dir/server.env" ] || die "no server was started in $dir"
    cluster=$(cat "$dir/cluster")
    case "$cluster" in
    /*/drumwater-pg.??????) ;;
    *) die "unexpected cluster path in $dir/cluster: $cluster" ;;
    esac
    bindir=$(find_bindir) || die "no PostgreSQL server binaries"
    port=$(sed -n 's/^PGPORT=//p' "$dir/server.env")
    if [ "$action" = pause ]; then
        as_server "$cluster" "$bindir/pg_ctl" stop -D "$cluster/data" -m fast -w -t 30 >&2
    else
        as_server "$cluster" "$bindir/pg_ctl" start -D "$cluster/data" -w -t 30 \
            -l "$cluster/server.log" -o "-p $port" >&2
    fi
}

# The postmaster first, so that it forks no backend meanwhile, then each process it started.
freeze_or_thaw() {
    local cluster pid signal child
    [ -f "$dir/cluster" ] || die "no server was started in $dir"
    cluster=$(cat "$dir/cluster")
    case "$cluster" in
    /*/drumwater-pg.??????) ;;
    *) die "unexpected cluster path in $dir/cluster: $cluster" ;;
    esac
    pid=$(sed -n 1p "$cluster/data/postmaster.pid" 2>/dev/null)
    [[ "$pid" =~ ^[1-9][0-9]*$ ]] && running "$pid" || die "the server of $dir is not running"
    signal=STOP
    [ "$action" = thaw ] && signal=CONT
    kill -"$signal" "$pid" || die "cannot signal the server (pid $pid)"
    for child in /proc/[0-9]*; do
        # The parent is the field after the state, after the command's closing parenthesis.
        if [ "$(sed -n 's/^.*) . \([0-9]*\) .*$/\1/p' "$child/stat" 2>/dev/null)" = "$pid" ]; then
            kill -"$signal" "${child#/proc/}" 2>/dev/null
        fi
    done
    return 0
}

case "$action" in
freeze | thaw)
    dir=$(realpath -m -- "$dir")
    freeze_or_thaw
    ;;
pause | resume)
    dir=$(realpath -m -- "$dir")
    pause_or_resume
    ;;
start)
    dir=$(realpath -m -- "$dir")
    start
    ;;
stop)
    dir=$(realpath -m -- "$dir")
    stop
    ;;
*) usage ;;
esac
