#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (with AddressSanitizer and UBSan)
# into build-fuzz/ and runs each for the given seconds (default 60). New
# inputs go to build-fuzz/corpus/<target>, inputs that break a property to
# build-fuzz/findings/; copy the ones worth keeping into tests/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(coefficient numbertext formulas settings linkfile jetfile csv)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERADUN_FUZZ=ON >/dev/null
cmake --build build-fuzz --parallel --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/findings
for target in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    seeds=("tests/fuzz/corpus/$target")
    # The project's Access files, damaged ones among them, seed the Jet reader.
    [[ $target == jetfile ]] && seeds+=(tests/legacy/data)
    echo "== fuzz_$target, ${seconds} s"
    build-fuzz/tests/fuzz/"fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$target-" \
        "build-fuzz/corpus/$target" "${seeds[@]}" 2>&1 | grep -E "^#|stat::|ERROR|property failed|SUMMARY" | tail -8
done
