#!/usr/bin/env bash
# What the TDS benchmarks need besides the project's own packages: PostgreSQL and psycopg2, and perf to
# profile the server while a benchmark runs (perf record -g -p PID).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh postgresql python3-psycopg2 linux-perf
