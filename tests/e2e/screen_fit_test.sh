#!/usr/bin/env bash
# The panel fits the screen. A --scale too large for it is cut down to the largest that fits,
# with one line saying so; --fullscreen on a 640 x 480 screen (no window manager to honour
# full screen) shows the whole panel one to one, centred between black bands.
source "$(dirname "$0")/lib.sh"
export SDL_AUDIODRIVER=dummy

fit_lines() { grep -c 'does not fit the screen' "$E2E_DIR/stderr" || true; }
end_by_key() {
    xdotool windowfocus --sync "$E2E_WINDOW"
    e2e_key Escape
    e2e_expect_exit 0
}

start_xvfb "$E2E_DIR" 1280x1024x24 || e2e_fail "Xvfb did not start"
e2e_spawn_controller --lamps=none --scale=8
E2E_GEOMETRY=1280x700
e2e_wait_for e2e_find_window || e2e_fail "--scale=8 on 1280 x 1024: no window of 1280 x 700"
e2e_wait_for '[ "$(e2e_pixel 1279 63)" = 555555 ]' || e2e_fail "--scale=8: the panel's right edge is not shown at scale 2"
[ "$(fit_lines)" -eq 1 ] && grep -q 'window scale 8 does not fit the screen (1280 x 1024 pixels free); using scale 2$' "$E2E_DIR/stderr" ||
    e2e_fail "--scale=8: not one line saying the scale used"
end_by_key
kill "$XVFB_PID" && wait "$XVFB_PID" 2>/dev/null || true

mkdir "$E2E_DIR/small"
start_xvfb "$E2E_DIR/small" 640x480x24 || e2e_fail "the small Xvfb did not start"
e2e_spawn_controller --lamps=none --fullscreen
E2E_GEOMETRY=640x480
e2e_wait_for e2e_find_window || e2e_fail "--fullscreen on 640 x 480: no window of the screen's size"
# The panel's 350 rows sit 65 rows down: title, right edge and bottom row inside, black around.
e2e_wait_for '[ "$(e2e_pixel 218 73)" = AAAAAA ]' || e2e_fail "--fullscreen: the title is not where a centred panel has it"
e2e_screenshot fullscreen
e2e_expect_pixels fullscreen "--fullscreen: " \
    "639 96 555555 the panel's right edge" "320 10 000000 the band above" "320 470 000000 the band below" \
    "0 64 000000 the row above the panel"
[ "$(fit_lines)" -eq 0 ] || e2e_fail "--fullscreen said the scale does not fit"
end_by_key
echo PASS
