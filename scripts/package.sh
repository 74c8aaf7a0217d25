#!/usr/bin/env bash
# Makes the Debian packages from debian/ with debhelper and checks them with
# lintian: the binary package veradun_<version>_<arch>.deb with its
# veradun-dbgsym, and the source package (.dsc and .tar.xz). They end up in
# build/deb/, or in the folder given with --out.
#
#   scripts/package.sh [--out DIR] [--twice]
#
# --twice builds the binary packages a second time in another folder and
# fails unless both builds give the same bytes.
#
# The build runs in a scratch copy of the source, so that neither the
# build's leftovers in debian/ nor the files dpkg-buildpackage writes beside
# the source tree land in the checkout. Any lintian tag that is not
# overridden fails the script; an override needs a comment above it that
# says why.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/deb"
twice=0
while (($#)); do
    case "$1" in
        --out) out="${2:?--out needs a folder}"; shift 2 ;;
        --twice) twice=1; shift ;;
        *) echo "usage: scripts/package.sh [--out DIR] [--twice]" >&2; exit 2 ;;
    esac
done

bash "$root/scripts/install-deps.sh" --package
bash "$root/scripts/lintian-overrides-check.sh" "$root/debian"

version="$(dpkg-parsechangelog --file "$root/debian/changelog" --show-field Version)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Copies the files the checkout has, tracked or new, but nothing that
# .gitignore keeps out (the build folders); an unpacked source package has
# no git and no build folders to leave out.
copy_source() {
    mkdir -p "$1"
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$root" && git ls-files -z --cached --others --exclude-standard |
            tar --null --files-from=- --create --file=-) | tar --extract --file=- --directory="$1"
    else
        tar --create --file=- --directory="$root" --exclude=./build --exclude='./build-*' . |
            tar --extract --file=- --directory="$1"
    fi
}

copy_source "$scratch/first/veradun-$version"
(cd "$scratch/first/veradun-$version" &&
    dpkg-buildpackage --build=source -us -uc &&
    dpkg-buildpackage --build=binary -us -uc --jobs-try=auto)

lintian --pedantic --display-info --display-experimental \
    --fail-on error,warning,info,pedantic,experimental \
    "$scratch"/first/*_source.changes "$scratch"/first/*_"$(dpkg-architecture -qDEB_HOST_ARCH)".changes

if ((twice)); then
    # Another path, so that a build path leaking into the files shows too.
    copy_source "$scratch/second/src/veradun-$version"
    (cd "$scratch/second/src/veradun-$version" && dpkg-buildpackage --build=binary -us -uc --jobs-try=auto)
    differ=0
    for deb in "$scratch"/first/*.deb; do
        if ! cmp "$deb" "$scratch/second/src/$(basename "$deb")"; then
            differ=1
            if command -v diffoscope >/dev/null 2>&1; then
                diffoscope "$deb" "$scratch/second/src/$(basename "$deb")" || true
            fi
        fi
    done
    if ((differ)); then
        echo "two builds of the same source gave different packages" >&2
        exit 1
    fi
    echo "two builds, the same bytes: $(cd "$scratch/first" && echo *.deb)"
fi

mkdir -p "$out"
find "$scratch/first" -maxdepth 1 -type f \
    \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.*' -o -name '*.changes' -o -name '*.buildinfo' \) \
    -exec cp {} "$out/" \;
ls "$out"
