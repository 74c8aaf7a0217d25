#!/usr/bin/env bash
# The configure-time check of the floors, on a house of three small
# libraries: it passes where the table and the links agree, and stops, naming
# the fault, where a link is missing from the table, where one climbs a
# floor, and where a window links a window.
set -uo pipefail
floors="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0

# house NAME TABLE LINKS: a project whose README has TABLE's rows and whose
# libraries link as LINKS says (CMake lines).
house() {
    local dir="$scratch/$1"
    mkdir -p "$dir/low" "$dir/high" "$dir/view" "$dir/panel"
    for folder in low high view panel; do
        echo "int ${folder}_probe() { return 0; }" > "$dir/$folder/$folder.cpp"
        printf 'add_library(p_%s STATIC %s.cpp)\nveradun_offer(p_%s)\n' "$folder" "$folder" "$folder" \
            > "$dir/$folder/CMakeLists.txt"
    done
    {
        echo "| floor | folder | library | holds | uses |"
        echo "|---|---|---|---|---|"
        printf '%s\n' "$2"
    } > "$dir/README.md"
    cat > "$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES CXX)
include($floors)
add_subdirectory(low)
add_subdirectory(high)
add_subdirectory(view)
add_subdirectory(panel)
$3
veradun_check_floors()
CMAKE
}

rows='| 1 ground | `low/` | `p_low` | the bottom | `m` |
| 2 middle | `high/` | `p_high` | above it | `low/` |
| 3 windows | `view/` | `p_view` | a window | `high/` |
| 3 windows | `panel/` | `p_panel` | another | `high/` |'
links='target_link_libraries(p_low PRIVATE m)
target_link_libraries(p_high PRIVATE p_low)
target_link_libraries(p_view PRIVATE p_high)
target_link_libraries(p_panel PRIVATE p_high)'

# expect NAME WANTED TABLE LINKS: configures and compares; WANTED is "" for success.
expect() {
    house "$1" "$3" "$4"
    local out
    out=$(cmake -S "$scratch/$1" -B "$scratch/$1/build" 2>&1)
    local code=$?
    if [ -z "$2" ]; then
        if [ $code -ne 0 ]; then
            echo "FAIL $1: an agreeing house is refused:"; echo "$out"; status=1
        fi
    # CMake wraps its messages: compared with the lines joined.
    elif [ $code -eq 0 ] || ! tr -s '[:space:]' ' ' <<<"$out" | grep -qF "$2"; then
        echo "FAIL $1: wanted a refusal saying: $2"; echo "$out"; status=1
    else
        echo "ok $1: $2"
    fi
}

expect agreeing "" "$rows" "$links"
expect unlisted-link "high/ links [low/;m], its row says [low/]" "$rows" \
    "$links
target_link_libraries(p_high PRIVATE m)"
expect climbing "p_low (1 ground) links p_high, a floor higher (2 middle)" \
    "${rows/'`m` |'/'`m`, `high/` |'}" "$links
target_link_libraries(p_low PRIVATE p_high)"
expect window-to-window "the window library p_view links another window library, p_panel" \
    "${rows/'| a window | `high/` |'/'| a window | `high/`, `panel/` |'}" "$links
target_link_libraries(p_view PRIVATE p_panel)"
expect no-row "the library p_panel has no row" "$(head -n 3 <<<"$rows")" "$links"
exit $status
