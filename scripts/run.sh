#!/usr/bin/env bash
# Installs what is missing, builds, creates the local database instance when there is none (its sa
# password from MSSQL_SA_PASSWORD, else asked here), starts it, and starts the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
sqlconf=build/bin/ruvir-sqlconf
status=0
"$sqlconf" status >/dev/null 2>&1 || status=$?
if [ "$status" -eq 4 ]; then
    echo "No local database instance yet: creating one."
    "$sqlconf" setup
fi
"$sqlconf" start
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No graphical session: the server runs without its window (the sa password then comes from the
    # saved login file or MSSQL_SA_PASSWORD, since nobody could answer the password dialog); Ctrl-C
    # stops it.
    echo "No display: the server runs without its window."
fi
exec build/bin/ruvir-server
