#!/usr/bin/env bash
# Builds the fuzz target of the T-SQL front end with clang's libFuzzer, AddressSanitizer and UBSan, and
# runs it on the corpus for the given number of seconds (default 120):  scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVIR_FUZZ=ON >/dev/null
cmake --build build-fuzz -j2 --target sqlserver_fuzz_parser
mkdir -p build-fuzz/corpus
build-fuzz/bin/sqlserver_fuzz_parser -max_total_time="${1:-120}" build-fuzz/corpus tests/sqlserver/fuzz/corpus
