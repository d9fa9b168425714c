#!/usr/bin/env bash
# The usage and the version reach standard output or the program says they did not: a full
# disk (/dev/full) or a closed standard output exits 1 with a line on standard error.
source "$(dirname "$0")/lib.sh"

for option in --help -V; do
    "$E2E_BINARY" "$option" >"$E2E_DIR/out" || e2e_fail "$option: exit status $?"
    [ -s "$E2E_DIR/out" ] || e2e_fail "$option printed nothing"
    for target in full closed; do
        code=0
        case $target in
            full) "$E2E_BINARY" "$option" >/dev/full 2>"$E2E_DIR/stderr" || code=$? ;;
            closed) "$E2E_BINARY" "$option" >&- 2>"$E2E_DIR/stderr" || code=$? ;;
        esac
        [ "$code" -eq 1 ] || e2e_fail "$option to a $target output: exit status $code, expected 1"
        [ "$(grep -c '^glowmasterian: cannot write the' "$E2E_DIR/stderr")" -eq 1 ] ||
            e2e_fail "$option to a $target output: no line saying so"
    done
done
echo PASS
