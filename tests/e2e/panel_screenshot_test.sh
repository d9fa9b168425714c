#!/usr/bin/env bash
# The window shows what the framebuffer holds: pixel facts of the panel, read back from
# screenshots right after start-up and after Enter, in the EGA colours.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_controller
e2e_wait_for '[ "$(e2e_pixel 639 31)" = 555555 ]' || e2e_fail "panel not shown"
e2e_screenshot start
facts=(
    "639 31 555555 slab's dark right edge"
    "0 227 555555 slab's dark bottom edge"
    "0 226 FFFFFF slab's white left edge"
    "320 228 000000 black row between the slabs"
    "377 153 000000 latch key 8 frame"
    "378 154 FFFFFF latch key 8 bevel, released"
    "563 154 000000 forward key pressed"
    "508 154 FFFFFF bounce key released"
    "140 297 000000 Normal key pressed"
    "222 297 FFFFFF Sync key released"
    "429 90 AAAAAA grey column inside the main window's frame"
    "40 62 00AAAA power lamp off"
    "120 56 555555 MODE dim"
    "151 95 555555 lamp indicator 2 dark"
)
e2e_expect_pixels start "after start-up, " "${facts[@]}"

e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "power lamp did not light"
e2e_screenshot powered
e2e_expect_pixel 40 62 55FF55 powered "power lamp on"
e2e_expect_pixel 12 45 000000 powered "power key's thick frame"
e2e_expect_pixel 120 56 55FF55 powered "MODE lit"
e2e_expect_pixel 639 31 555555 powered "slab unchanged"
e2e_key Return
e2e_key Escape
e2e_expect_exit 0
echo PASS
