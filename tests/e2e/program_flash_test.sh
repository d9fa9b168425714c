#!/usr/bin/env bash
# At speed 0 (from a hand-made settings file with its checksum line) End runs P5, whose
# steps Left Shift releases, odd and even indicators in turn; a letter ends it. Then q holds
# the flash key of channel 1 pressed for 1.25 s.
source "$(dirname "$0")/lib.sh"

printf 'QORZUV 243\r\n 889 \r\n 888 \r\n 0 \r\n 100 \r\n 5 \r\n 10 \r\n 10 \r\n 7 \r\n 7 \r\n 10 \r\n 4 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n' >"$E2E_DIR/ZUV.DAT"
cp "$E2E_DIR/ZUV.DAT" "$E2E_DIR/expected.DAT"

odd_lit() { [ "$(e2e_pixel 111 95)" = 55FF55 ] && [ "$(e2e_pixel 191 95)" = 55FF55 ] && [ "$(e2e_pixel 151 95)" = 555555 ]; }
even_lit() { [ "$(e2e_pixel 151 95)" = 55FF55 ] && [ "$(e2e_pixel 391 95)" = 55FF55 ] && [ "$(e2e_pixel 111 95)" = 555555 ]; }
all_dark() { [ "$(e2e_pixel 111 95)" = 555555 ] && [ "$(e2e_pixel 151 95)" = 555555 ]; }

e2e_start_display
e2e_start_controller
cmp -s "$E2E_DIR/ZUV.DAT" "$E2E_DIR/expected.DAT" || e2e_fail "the accepted settings file was changed"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "no power"
e2e_key End
e2e_wait_for odd_lit 5 || e2e_fail "P5 did not light the odd channels"
e2e_left_shift
e2e_wait_for even_lit 5 || e2e_fail "Left Shift did not step P5 to the even channels"
e2e_left_shift
e2e_wait_for odd_lit 5 || e2e_fail "Left Shift did not step P5 back to the odd channels"
e2e_key a      # releases the odd step and waits in the queue
e2e_left_shift # releases the even step; the cycle ends and the letter ends P5
e2e_wait_for all_dark 5 || e2e_fail "P5 did not end"

e2e_key q
e2e_wait_for '[ "$(e2e_pixel 98 194)" = 000000 ]' 2 || e2e_fail "flash key Q not shown pressed"
e2e_wait_for '[ "$(e2e_pixel 98 194)" = FFFFFF ]' 5 || e2e_fail "flash key Q not released"
e2e_key Return Escape
e2e_expect_exit 0
q_down=$(awk '$2 == "key" && $3 == 16 && $4 == "down" { print $1; exit }' "$E2E_TRACE")
awk -v from="$q_down" '$2 == "out" && $1 >= from { print $1 }' "$E2E_TRACE" | head -n2 >"$E2E_DIR/flash"
# Never shorter than 1.25 s; a loaded machine may write the end a little late.
awk 'NR == 1 { on = $1 } NR == 2 { d = $1 - on; exit !(d >= 1250000 && d < 1500000) }' "$E2E_DIR/flash" ||
    e2e_fail "flash did not last 1.25 s: $(xargs <"$E2E_DIR/flash")"
echo PASS
