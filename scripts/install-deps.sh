#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, and any named on the command
# line; does nothing when all are present.
set -euo pipefail
packages=("$@")
packages+=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
    libsqlite3-dev zlib1g-dev libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-noto-cjk clang-format
    python3
    unixodbc-dev
    libssl-dev freetds-bin tdsodbc unixodbc python3-pymssql python3-pyodbc
    # Clients others wrote that the TDS tests drive: SQLAlchemy and pandas, Perl's DBI drivers, PHP's.
    python3-sqlalchemy python3-pandas libdbd-odbc-perl libdbd-sybase-perl php-cli php-sybase
    # JDBC through jTDS, its test compiled and run by the JDK at test time.
    libjtds-java default-jdk-headless
    # pytds, the Go driver built offline from Debian's source by Debian's Go at test time, Django's ORM.
    python3-tds golang-go golang-github-denisenkom-go-mssqldb-dev python3-mssql-django
    # The Debian package: built, checked and installed by packaging/build-deb.sh and its test.
    dpkg-dev lintian adduser
)
# The TDS tests drive npm's tedious: node and npm (which may come from another source than Debian's).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
