#!/usr/bin/env bash
# Kills ruvir-sqlservr (SIGKILL) at random points of concurrent commits, TRIALS times (default 30), and
# checks after each kill that every answered commit is there, none in part, and every database opens
# (tests/tds/CrashTest.cpp):  scripts/crash-test.sh [TRIALS] [SEED] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${3:-build}"
bash scripts/install-deps.sh
cmake --build "$build" -j2 --target tds_crash_tests ruvir-sqlservr
env RUVIR_CRASH_TRIALS="${1:-30}" ${2:+RUVIR_CRASH_SEED="$2"} "$build/bin/tds_crash_tests"
