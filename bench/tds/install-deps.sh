#!/usr/bin/env bash
# What the TDS benchmarks need besides the project's own packages: PostgreSQL and psycopg2, the C client
# libraries' headers bench_tds_select builds on (FreeTDS's db-lib, libpq), and perf to profile the server
# while a benchmark runs (perf record -g -p PID).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh postgresql python3-psycopg2 linux-perf freetds-dev libpq-dev
