#!/usr/bin/env bash
# Runs the protocol fuzzer of ruvir-sqlservr (tests/tds/FuzzTest.cpp) against a server built with
# AddressSanitizer and UBSan, for the given number of seconds (default 120) from the given seed
# (default 1):  scripts/fuzz-tds.sh [SECONDS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-fuzz-tds -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVIR_SANITIZE=ON >/dev/null
cmake --build build-fuzz-tds -j2 --target tds_fuzz_tests ruvir-sqlservr
UBSAN_OPTIONS=halt_on_error=1 RUVIR_TDS_FUZZ_SECONDS="${1:-120}" RUVIR_TDS_FUZZ_SEED="${2:-1}" \
    RUVIR_TDS_FUZZ_GROWTH_KIB=262144 \
    build-fuzz-tds/bin/tds_fuzz_tests
