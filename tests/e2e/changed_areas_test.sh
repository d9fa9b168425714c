#!/usr/bin/env bash
# The window shows only the changed areas of each present, scaled by 2: after many of them the
# picture must be the one a whole repaint gives. A resize makes the controller repaint the
# whole window, the panel centred 30 rows lower in a taller one; that part is compared pixel
# by pixel (ImageMagick's AE count) with the window as the presents left it, at a few steady
# states.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_spawn_controller --scale=2 --trace="$E2E_TRACE"
E2E_GEOMETRY=1280x700
e2e_wait_for e2e_find_window || e2e_fail "no controller window at scale 2"
xdotool windowfocus --sync "$E2E_WINDOW"
e2e_wait_for '[ "$(e2e_pixel 1279 63)" = 555555 ]' || e2e_fail "panel not shown"

# Compares the window as it is with a whole repaint of it, then gives it its size back.
expect_whole_picture() { # name
    e2e_wait_steady || e2e_fail "$1: the picture does not stand still"
    xwd -silent -id "$E2E_WINDOW" | convert xwd:- "$E2E_DIR/$1-presented.png"
    xdotool windowsize --sync "$E2E_WINDOW" 1280 760
    e2e_wait_for '[ "$(e2e_pixel 1279 93)" = 555555 ]' 5 || e2e_fail "$1: no whole repaint at 1280 x 760"
    xwd -silent -id "$E2E_WINDOW" | convert xwd:- -crop 1280x700+0+30 +repage "$E2E_DIR/$1-whole.png"
    local differ
    differ=$(compare -metric AE "$E2E_DIR/$1-presented.png" "$E2E_DIR/$1-whole.png" null: 2>&1) || true
    [ "$differ" = 0 ] || e2e_fail "$1: $differ pixels differ between the presented picture and a whole repaint"
    xdotool windowsize --sync "$E2E_WINDOW" 1280 700
    e2e_wait_for '[ "$(e2e_pixel 1279 63)" = 555555 ]' 5 || e2e_fail "$1: no repaint at 1280 x 700"
}

e2e_key Return 1 2 3 5 8 F1 F3 minus minus minus
expect_whole_picture selected
e2e_key x
sleep 1
e2e_key x # Auto ends at the end of its step
expect_whole_picture auto
e2e_key Delete
sleep 1.5
e2e_key a q F12
sleep 1.5
e2e_key F11
expect_whole_picture programs
e2e_key Return Escape
e2e_expect_exit 0
echo PASS
