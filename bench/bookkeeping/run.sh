#!/usr/bin/env bash
# The book-keeping posting mix (bookkeeping_bench.py): ruvir-sqlservr over TDS with pymssql against the same
# logic as prepared SQLite statements in the client's process, on a throw-away instance on a free loopback
# port; the SQLite file lies in the same scratch folder as the instance, on the same disk.
#   bench/bookkeeping/run.sh [BUILD_DIR] [--clients 1,8] [--runs N] [--seconds S] [--accounts N] [--lines N]
#   (default build-bench; needs ruvir-sqlconf and ruvir-sqlservr built there)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
work="$(mktemp -d "${TMPDIR:-/tmp}/ruvir-bookkeeping-bench-XXXXXX")"
cleanup() {
    RUVIR_SQL_CONFIG="$work/sqlserver.conf" "$build/bin/ruvir-sqlconf" stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
port="$(/usr/bin/python3 -c '
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export RUVIR_SQL_CONFIG="$work/sqlserver.conf"
password='Bench#Pw1'
MSSQL_SA_PASSWORD="$password" "$build/bin/ruvir-sqlconf" setup --instance-dir "$work/instance" >/dev/null
sed -i "s/^tcp_port = .*/tcp_port = $port/; s/^listen_address = .*/listen_address = 127.0.0.1/" "$RUVIR_SQL_CONFIG"
"$build/bin/ruvir-sqlconf" start
mkdir -p "$work/sqlite"
/usr/bin/python3 bench/bookkeeping/bookkeeping_bench.py --port "$port" --password "$password" \
    --data-dir "$work/sqlite" --server-pid "$(head -1 "$work/instance/sqlservr.pid")" "${@:2}"
