#!/usr/bin/env bash
# An include of the floor above fails to compile, for want of the folder;
# the same library's own floor compiles, so the failure is the include's.
set -uo pipefail
build="$1"
# The compiler's message is read below: in the C locale, whatever language
# the suite runs in.
export LC_ALL=C
unset LANGUAGE
if ! own=$(cmake --build "$build" --target layout_probe_own 2>&1); then
    echo "FAIL: the probe including its own floor does not build:"
    echo "$own"
    exit 1
fi
if climbing=$(cmake --build "$build" --target layout_probe_climbing 2>&1); then
    echo "FAIL: the probe including the record set from the engines' floor builds"
    exit 1
fi
if ! grep -q 'recordset/Recordset.h: No such file or directory' <<<"$climbing"; then
    echo "FAIL: the climbing probe fails for another reason:"
    echo "$climbing"
    exit 1
fi
echo "a climbing include does not compile: $(grep -m1 'No such file' <<<"$climbing")"
