#!/usr/bin/env bash
# Installs what packaging needs, builds, and makes the Debian package
# build/veradun_<version>_<arch>.deb, then checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev lintian
bash scripts/build.sh
(cd build && cpack -G DEB)
lintian --fail-on error build/veradun_*.deb
ls build/veradun_*.deb
