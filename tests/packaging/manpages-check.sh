#!/usr/bin/env bash
# The manual pages hold no control bytes (a form feed where a font escape was
# meant shows as garbage on screen) and render without a single warning.
set -euo pipefail
status=0
for page in "$@"; do
    if LC_ALL=C grep -n -P '[\x00-\x08\x0B-\x1F\x7F]' "$page"; then
        echo "control bytes in $page"
        status=1
    fi
    warnings="$(MANWIDTH=80 groff -man -Tutf8 -ww -k "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        echo "$page:"
        echo "$warnings"
        status=1
    fi
done
exit "$status"
