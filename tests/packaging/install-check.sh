#!/usr/bin/env bash
# Installs the build into a scratch root and checks what a desktop needs:
# every file in its place, the desktop entry and the metainfo valid, and the
# installed tool working from there.
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

id=org.veradun.Veradun
expected=(
    usr/bin/veradun
    usr/bin/veradun-dbtool
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    usr/share/man/man1/veradun.1.gz
    usr/share/man/man1/veradun-dbtool.1.gz
    usr/share/doc/veradun/copyright
    usr/share/doc/veradun/changelog.gz
    usr/share/doc/veradun/examples/sediment-standards.csv
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
missing=0
for file in "${expected[@]}"; do
    if [ ! -f "$root/$file" ]; then
        echo "missing: /$file"
        missing=1
    fi
done
[ "$missing" -eq 0 ]
[ -x "$root/usr/bin/veradun" ]

desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
grep -q "^Icon=$id$" "$root/usr/share/applications/$id.desktop"
grep -q "<id>$id</id>" "$root/usr/share/metainfo/$id.metainfo.xml"
zcat "$root/usr/share/man/man1/veradun-dbtool.1.gz" | grep -q '^\.TH VERADUN-DBTOOL 1'

"$root/usr/bin/veradun-dbtool" init --sample "$root/Data.mdb" >/dev/null
"$root/usr/bin/veradun-dbtool" check "$root/Data.mdb" >/dev/null
"$root/usr/bin/veradun-dbtool" calibrate "$root/Data.mdb" 泥沙 "$root/usr/share/doc/veradun/examples/sediment-standards.csv" \
    --record 1 --blank auto --threshold auto >/dev/null
echo "installed and valid: ${#expected[@]} files"
