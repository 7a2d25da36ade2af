#!/usr/bin/env bash
# What the TDS benchmark needs besides the project's own packages: PostgreSQL and psycopg2.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh postgresql python3-psycopg2
