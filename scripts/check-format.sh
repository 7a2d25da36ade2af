#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format (the repository's .clang-format)
# makes of it; lists the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${files[@]}" 2>/dev/null; then
    echo "These files are not formatted; run: clang-format -i FILE" >&2
    clang-format --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning):' | cut -d: -f1 |
        sort -u >&2
    exit 1
fi
