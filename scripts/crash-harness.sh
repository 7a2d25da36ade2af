#!/usr/bin/env bash
# Kills backups, restores and purges of ruvir-accounts (SIGKILL) at random points and checks after each
# next start that nothing is left behind and every set stays purgeable (tests/e2e/KillHarnessTest.cpp),
# for the given number of rounds (default 300) from the given seed (default: random, printed):
#   scripts/crash-harness.sh [ROUNDS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target e2e_tests ruvir-accounts shipped_databases
export QT_QPA_PLATFORM=offscreen RUVIR_KILL_ROUNDS="${1:-300}"
if [ -n "${2:-}" ]; then export RUVIR_KILL_SEED="$2"; fi
build/bin/e2e_tests --gtest_filter='KillHarness.*'
