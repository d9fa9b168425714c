#!/usr/bin/env bash
# The usage and the version reach standard output or the program says they did not: a full
# disk (/dev/full) exits 1 with a line on standard error. (A closed standard output gets
# /dev/null first thing, as for a daemon.)
source "$(dirname "$0")/lib.sh"

for option in --help -V; do
    "$E2E_BINARY" "$option" >"$E2E_DIR/out" || e2e_fail "$option: exit status $?"
    [ -s "$E2E_DIR/out" ] || e2e_fail "$option printed nothing"
    code=0
    "$E2E_BINARY" "$option" >/dev/full 2>"$E2E_DIR/stderr" || code=$?
    [ "$code" -eq 1 ] || e2e_fail "$option to a full disk: exit status $code, expected 1"
    [ "$(grep -c '^glowmasterian: cannot write the' "$E2E_DIR/stderr")" -eq 1 ] ||
        e2e_fail "$option to a full disk: no line saying so"
done
echo PASS
