#!/usr/bin/env bash
# Builds the shipped databases from the scripts of this folder and backs each up as <name>.mdk:
#   build-databases.sh SQLCONF SQLCMD OUTDIR WORKDIR
# It runs a throw-away local instance in WORKDIR, in the order build-order.txt gives.
set -euo pipefail
sqlconf=$1 sqlcmd=$2 outdir=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work" "$outdir"
export RUVIR_SQL_CONFIG="$work/sqlserver.conf"
export MSSQL_SA_PASSWORD="build-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
"$sqlconf" setup --instance-dir "$work/instance" --allow-dir "$work" >/dev/null
run() { "$sqlcmd" -S . -U sa -P "$MSSQL_SA_PASSWORD" -b "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; exit 1; }; }

while IFS= read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    name=${line%%:*}
    echo "Building $name.mdk"
    run -Q "create database [$name]"
    for script in ${line#*:}; do
        # One transaction a script: one commit instead of one for every row.
        { echo "begin tran"; cat "$here/$script"; printf '\ncommit\n'; } >"$work/script.sql"
        run -d "$name" -i "$work/script.sql"
    done
    # The empty account set's log file carries this logical name; the wizard moves it by that name.
    if [ "$name" = RUVIRTemp ]; then
        run -Q "alter database [RUVIRTemp] modify file (name=[RUVIRTemp_log], newname=[RUVIRTemp_Log])"
    fi
    run -Q "backup database [$name] to disk = '$work/$name.mdk'"
    mv -f "$work/$name.mdk" "$outdir/$name.mdk"
done <"$here/build-order.txt"

"$sqlconf" stop >/dev/null
rm -rf "$work"
