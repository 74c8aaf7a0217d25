#!/usr/bin/env bash
# Refuses lintian overrides that do not say why: in every lintian-overrides
# file under the given folder, each run of override lines must have a
# comment right above it (a blank line ends the run).
#
#   scripts/lintian-overrides-check.sh DEBIAN_FOLDER
set -euo pipefail
mapfile -d '' files < <(find "$1" -name '*lintian-overrides' -type f -print0)
((${#files[@]})) || exit 0
awk '
    FNR == 1 { said = 0 }
    /^[[:space:]]*$/ { said = 0; next }
    /^[[:space:]]*#/ { said = 1; next }
    !said { print FILENAME ":" FNR ": an override without a comment saying why: " $0; bad = 1 }
    END { exit bad }
' "${files[@]}" >&2
