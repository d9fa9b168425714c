#!/usr/bin/env bash
# First start in an empty directory: the settings file appears with the default bytes, the
# power switches on and off, Esc ends the program with the lamps off.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_controller

e2e_wait_for '[ -f "$E2E_DIR/ZUV.DAT" ]' || e2e_fail "ZUV.DAT was not written"
expected=$(printf 'QORZUV 343\r\n 889 \r\n 888 \r\n 100 \r\n 100 \r\n 5 \r\n 10 \r\n 10 \r\n 7 \r\n 7 \r\n 10 \r\n 4 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n' | od -An -tx1)
[ "$(od -An -tx1 <"$E2E_DIR/ZUV.DAT")" = "$expected" ] || e2e_fail "ZUV.DAT differs from the default file"

e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "power lamp did not light"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 00AAAA ]' || e2e_fail "power lamp did not go out"
e2e_key Escape
e2e_expect_exit 0
[ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "last port write is '$(e2e_last_out)', not 'out 888 0'"
echo PASS
