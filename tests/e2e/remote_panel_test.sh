#!/usr/bin/env bash
# The remote panel beside the window: the page's canvas equals the window's picture, pixel for
# pixel, after start-up, power on, latching, in Auto and in a chase program; and the same keys
# tapped on the page, typed into the page and typed into the window write the same bytes to
# the port.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_lib.sh"

e2e_start_display
# Speed 1: a step lasts 5 s, so the window and the page are compared on a picture that holds.
e2e_write_settings "$E2E_DIR/ZUV.DAT" 1 100 5
e2e_start_controller --lamps=none --remote=0
port=$(e2e_remote_port)
[ -n "$port" ] || e2e_fail "no remote panel line on standard error"
e2e_open_page "http://127.0.0.1:$port/"
e2e_views_agree "after start-up"

# Panel pixels inside the keys the page taps.
power="30 55"
latch1="114 160"
latch4="234 160"
all_off="39 160"
auto="573 190"

e2e_page tap $power
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "a tap on the power key did not switch the power on"
e2e_views_agree "after power on"
e2e_page press F1
e2e_key F3
e2e_wait_for '[ "$(e2e_pixel 178 154)" = 000000 ]' || e2e_fail "F3 did not latch channel 3"
e2e_views_agree "after latching 1 and 3"
e2e_key 2 5
e2e_page touch $auto
e2e_wait_for '[ "$(e2e_pixel 322 56)" = 55FF55 ]' || e2e_fail "a touch on the Auto key did not start Auto"
e2e_views_agree "in Auto"
e2e_page tap $auto
e2e_wait_for '[ "$(e2e_pixel 322 56)" != 55FF55 ]' 12 || e2e_fail "a second tap on Auto did not end it"
e2e_page press Insert
e2e_wait_for '[ "$(e2e_pixel 536 184)" = FFFFFF ] && grep -q " key 82 up extended" "$E2E_TRACE"' ||
    e2e_fail "Insert on the page did not reach the controller"
sleep 0.3
e2e_views_agree "in chase program P1"
e2e_key Return # power off: ends the program at once
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 00AAAA ]' || e2e_fail "the power did not go off"

# One sequence three ways: window keys, page keys, page taps. Each ends with the power off.
run_sequence() { # how
    local mark
    mark=$(wc -l <"$E2E_TRACE")
    case $1 in
    window) e2e_key Return F1 F4 F4 F11 F1 Return ;;
    keys) for code in Enter F1 F4 F4 F11 F1 Enter; do e2e_page press "$code"; sleep 0.03; done ;;
    taps) for key in "$power" "$latch1" "$latch4" "$latch4" "$all_off" "$latch1" "$power"; do e2e_page tap $key; sleep 0.03; done ;;
    esac
    e2e_outs_after_power_off "$mark" "$1"
}
by_window=$(run_sequence window)
by_keys=$(run_sequence keys)
by_taps=$(run_sequence taps)
e2e_same_writes_as_window "$by_window" "page keys=$by_keys" "page taps=$by_taps"

e2e_key Escape
e2e_expect_exit 0
echo PASS
