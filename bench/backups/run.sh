#!/usr/bin/env bash
# Installs the baseline (pigz), builds the benchmark in a Release tree and runs it:
#   bench/backups/run.sh [BUILD_DIR] [bench_backups_plan arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
bash "$root/scripts/install-deps.sh" pigz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_backups_plan
"$build/bin/bench_backups_plan" "$@"
