#!/usr/bin/env bash
# Installs, builds, prepares a sample Data.mdb beside the program (unless one
# is there already) and starts Veradun.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ ! -e build/app/Data.mdb ]; then
    build/tools/veradun-dbtool init --sample build/app/Data.mdb
fi
exec build/app/veradun
