#!/usr/bin/env bash
# The voucher-posting benchmark (proc_bench.py): a stored procedure against the same statements sent by
# the client, through ruvir-sqlservr on a throw-away instance on a free loopback port.
#   bench/tds/proc_run.sh [BUILD_DIR] [--runs N] [--vouchers N] [--lines N]
#   (default build-bench; needs ruvir-sqlconf, ruvir-sqlservr and ruvir-sqlcmd built there)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
work="$(mktemp -d /tmp/ruvir-proc-bench-XXXXXX)"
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
"$build/bin/ruvir-sqlcmd" -S . -U sa -P "$password" -Q "create database BenchDb" >/dev/null
/usr/bin/python3 bench/tds/proc_bench.py --port "$port" --password "$password" "${@:2}"
