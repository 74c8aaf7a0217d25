#!/usr/bin/env bash
# Makes the Debian packages as scripts/package.sh does, twice, so that the
# script's own checks run (lintian, the same bytes from both builds), then
# looks inside: stripped programs whose debugging symbols are in the
# -dbgsym package under their build IDs, library dependencies found, and a
# source package without build leftovers.
#   package-check.sh SOURCE_DIR VERSION
set -euo pipefail
source="$1"
version="$2"
for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "no $tool here: the package is not built"
        exit 77
    fi
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash "$source/scripts/package.sh" --twice --out "$out"

arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
deb="$out/veradun_${version}_${arch}.deb"
dbgsym="$out/veradun-dbgsym_${version}_${arch}.deb"
for file in "$deb" "$dbgsym" "$out/veradun_${version}.dsc" "$out/veradun_${version}.tar.xz"; do
    [ -f "$file" ] || { echo "not made: $(basename "$file")"; exit 1; }
done

depends="$(dpkg-deb --field "$deb" Depends)"
for needed in libqt6core6 libsqlite3-0 libpq5 fonts-wqy-zenhei; do
    case "$depends" in
        *"$needed"*) ;;
        *) echo "Depends lacks $needed: $depends"; exit 1 ;;
    esac
done

tree="$out/tree"
dpkg-deb --extract "$deb" "$tree"
dpkg-deb --extract "$dbgsym" "$tree"
for program in veradun veradun-dbtool; do
    binary="$tree/usr/bin/$program"
    if readelf --section-headers "$binary" | grep -q '\.debug_info'; then
        echo "$program is not stripped"
        exit 1
    fi
    id="$(readelf --notes "$binary" | sed -n 's/^ *Build ID: *//p')"
    symbols="$tree/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    if [ -z "$id" ] || ! readelf --section-headers "$symbols" 2>/dev/null | grep -q '\.debug_info'; then
        echo "no debugging symbols for $program (build ID '$id') in the -dbgsym package"
        exit 1
    fi
done

# The source package is the source and its debian/, without anything a
# build left in the checkout.
contents="$(tar --list --xz --file="$out/veradun_${version}.tar.xz")"
grep -qx "veradun-$version/debian/rules" <<<"$contents" || { echo "debian/rules is not in the source package"; exit 1; }
leftovers="$(grep -E "^veradun-$version/(build|build-[^/]*|obj-[^/]*|\.git)/" <<<"$contents" || true)"
if [ -n "$leftovers" ]; then
    echo "the source package holds build folders or git's:"
    head -3 <<<"$leftovers"
    exit 1
fi
echo "packages made and checked: $(cd "$out" && echo *.deb *.dsc)"
