#!/usr/bin/env bash
# A large result over TDS: a table of 1,048,576 rows (an int key and 100 characters) read back by one
# select through pymssql from ruvir-sqlservr on a throw-away instance. Prints the time to the first row
# and to the last (medians of the rounds), and how much the server's resident memory grew while they ran.
#   bench/tds/stream.sh [BUILD_DIR] [ROUNDS]      (default build, 5; needs ruvir-sqlconf and ruvir-sqlservr)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
rounds="${2:-5}"
work="$(mktemp -d /tmp/ruvir-tds-stream-XXXXXX)"
cleanup() {
    RUVIR_SQL_CONFIG="$work/sqlserver.conf" "$build/bin/ruvir-sqlconf" stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

export RUVIR_SQL_CONFIG="$work/sqlserver.conf"
password='Bench#Pw1'
MSSQL_SA_PASSWORD="$password" "$build/bin/ruvir-sqlconf" setup --instance-dir "$work/instance" >/dev/null
port=$((20000 + RANDOM % 20000))
sed -i "s/^tcp_port = .*/tcp_port = $port/; s/^listen_address = .*/listen_address = 127.0.0.1/" "$RUVIR_SQL_CONFIG"
"$build/bin/ruvir-sqlconf" start >/dev/null
pid="$(head -1 "$work/instance/sqlservr.pid")"
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

client=(/usr/bin/python3 tests/tds/clients/big_result.py "$port" "$password" 20)
"${client[@]}" fill
# A fresh server process that has opened the database once (a session's start reads its files), so
# that the growth of its peak memory is that of the reads alone.
"$build/bin/ruvir-sqlconf" stop >/dev/null
"$build/bin/ruvir-sqlconf" start >/dev/null
pid="$(head -1 "$work/instance/sqlservr.pid")"
"${client[@]}" warm >/dev/null
firsts=() alls=()
before="$(rss)"
# The server's resident memory, sampled every 20 ms while the reads run (its peak would show the
# session's start, which reads the database's files).
(while :; do rss; sleep 0.02; done) >"$work/rss" 2>/dev/null &
sampler=$!
for ((r = 0; r < rounds; r++)); do
    out="$("${client[@]}" read)"
    read -r _ rows _ ordered _ first _ all <<<"$out"
    [ "$rows" = 1048576 ] && [ "$ordered" = 1 ] || { echo "wrong result: $out" >&2; exit 1; }
    firsts+=("$first") alls+=("$all")
done
kill "$sampler"
most="$(sort -n "$work/rss" | tail -1)"
growth=$((most - before))
echo "  (the server's resident memory: $before KiB before the reads, at most $most KiB during them)"
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "select of 1,048,576 rows (about 110 MB as text) over TDS, median of $rounds rounds"
echo "  first row after:                $(median "${firsts[@]}") ms   (aim: within 10 ms)"
echo "  last row after:                 $(median "${alls[@]}") ms"
echo "  server's memory grew by:        $((growth / 1024)) MB   (aim: under 16 MB)"
