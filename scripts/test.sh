#!/usr/bin/env bash
# Installs, builds and runs every test through CTest; window tests run on
# Qt's offscreen platform, so no display is needed. Then the same suite once
# more, built with AddressSanitizer and UBSan into build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --parallel "$(nproc)")

# Root may write anywhere, so the cases of folders and files a user may not
# write hold for root only in their own unprivileged steps: run the suites
# of the settings file and the safe writer once more as "nobody".
if [ "$(id -u)" -eq 0 ]; then
    echo "== the settings and file-writing tests as an ordinary user"
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    cp build/tests/base/tst_modini build/tests/base/tst_safefile "$scratch/"
    chown -R 65534:65534 "$scratch"
    for suite in tst_modini tst_safefile; do
        setpriv --reuid=65534 --regid=65534 --clear-groups \
            env HOME="$scratch" TMPDIR="$scratch" XDG_CONFIG_HOME="$scratch/config" "$scratch/$suite" -silent
    done
fi

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERADUN_SANITIZE=ON -DVERADUN_WERROR=ON >/dev/null
cmake --build build-sanitize --parallel
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-sanitize
# The package is built from the source with the distribution's flags, not
# from this build folder: once, in the suite above, is enough.
ctest --output-on-failure --parallel "$(nproc)" --label-exclude package
