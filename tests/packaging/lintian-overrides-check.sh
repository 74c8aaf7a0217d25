#!/usr/bin/env bash
# The check that every lintian override says why, on small debian/ folders:
# each case is a file name, its text, and whether the check must pass.
#   lintian-overrides-check.sh CHECKER
set -euo pipefail
checker="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cases=(
    "veradun.lintian-overrides|# why\nveradun: some-tag|pass"
    "veradun.lintian-overrides|veradun: some-tag|fail"
    "veradun.lintian-overrides|# why, for both\nveradun: some-tag\nveradun: other-tag|pass"
    "veradun.lintian-overrides|# why\nveradun: some-tag\n\nveradun: other-tag|fail"
    "veradun.lintian-overrides|# why\n\nveradun: some-tag|fail"
    "source/lintian-overrides|veradun source: some-tag [README.md:*]|fail"
    "source/lintian-overrides|  # why, indented\n  veradun source: some-tag|pass"
    "control||pass"
)
status=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<<"$entry"
    folder="$scratch/$RANDOM$RANDOM/debian"
    mkdir -p "$(dirname "$folder/$file")"
    printf '%b\n' "$text" >"$folder/$file"
    if bash "$checker" "$folder" 2>/dev/null; then outcome=pass; else outcome=fail; fi
    if [ "$outcome" != "$expected" ]; then
        echo "$file: '$text' should $expected the check, did $outcome"
        status=1
    fi
done
exit "$status"
