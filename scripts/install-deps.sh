#!/usr/bin/env bash
# Installs what building and running Veradun needs on Debian 12; with
# --package also what making and checking the Debian package needs
# (scripts/package.sh), with --test that and what the tests, benchmarks and
# checks need.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build
    qt6-base-dev libgl-dev
    libsqlite3-dev
    libpq-dev               # the server backend
    mdbtools-dev            # reading the Access (Jet) files of the older program
    pkgconf                 # finds mdbtools' libmdb and its GLib
    qt6-serialbus-dev qt6-serialport-dev  # measuring devices over Modbus TCP and RTU
    fonts-wqy-zenhei        # CJK glyphs for the Chinese interface, embedded in the lab sheet's PDF
    qt6-charts-dev libqt6opengl6-dev  # a run's chart; Qt Charts' CMake files need Qt OpenGL's, which Debian does not pull in
    qt6-translations-l10n   # Chinese texts of Qt's own dialog buttons
)
PACKAGING=(dpkg-dev debhelper lintian)
if [ "${1:-}" = "--package" ]; then
    PACKAGES+=("${PACKAGING[@]}")
fi
if [ "${1:-}" = "--test" ]; then
    PACKAGES+=(
        "${PACKAGING[@]}"       # a test builds the package and checks it with lintian
        locales                 # the Chinese locale a server test runs libpq and the server in
        postgresql              # the tests start a throwaway server cluster of their own
        openssl                 # and make the certificates of its TLS twin
        poppler-utils           # the lab sheet tests read the PDF with pdfinfo, pdffonts and pdftotext
        libqt6sql6-sqlite       # Qt's SQLite driver, only for the benchmark's comparison
        desktop-file-utils appstream  # the install test validates the desktop entry and metainfo
        groff-base              # the manual pages are rendered by a test, every warning a failure
        sqlite3                 # the CSV benchmark's floor: the SQLite shell
    )
fi

SUDO=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
fi

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    if [ "$(id -u)" -ne 0 ] && ((${#SUDO[@]} == 0)); then
        # Without root and without sudo there is no way to install: say what to run instead.
        echo "缺少软件包,需要 root 权限安装。请以 root 身份运行:" >&2
        echo "Packages are missing and installing them needs root. As root, run:" >&2
        echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        echo "然后重新运行本脚本。/ Then run this script again." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    "${SUDO[@]}" apt-get update
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A server test reads libpq's and the server's messages in Chinese, as a lab
# set up in Chinese has them: the locale must exist, made without a question.
if [ "${1:-}" = "--test" ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    if [ "$(id -u)" -ne 0 ] && ((${#SUDO[@]} == 0)); then
        echo "缺少 zh_CN.UTF-8 区域设置,需要 root 权限生成。请以 root 身份运行:" >&2
        echo "The zh_CN.UTF-8 locale is missing and making it needs root. As root, run:" >&2
        echo "    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen && locale-gen" >&2
        exit 1
    fi
    echo "Generating the zh_CN.UTF-8 locale"
    "${SUDO[@]}" sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    if ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'zh_CN.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${SUDO[@]}" locale-gen
fi
