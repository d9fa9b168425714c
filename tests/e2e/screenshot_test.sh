#!/usr/bin/env bash
# Makes the screenshot the package ships, screenshot.png beside the binary, and checks that it
# shows what its caption says: Auto with the Line trigger, channels 1 and 4 latched and the
# running light on channel 2. With --lamps=none the status register never reads the Line
# value, so the light stays on the first selected channel and every run gives the same picture.
source "$(dirname "$0")/lib.sh"
output="$(dirname "$E2E_BINARY")/screenshot.png"

e2e_start_display
e2e_start_controller --lamps=none
e2e_key Return F1 F4 2 3 5 8 l x
# Channels 1 and 4 latched (9) and the light on channel 2 (2).
e2e_wait_for '[ "$(e2e_last_out)" = "out 888 11" ]' ||
    e2e_fail "the running light did not stand on channel 2: last port write '$(e2e_last_out)'"
e2e_wait_for '[ "$(e2e_pixel 151 95)" = 55FF55 ]' || e2e_fail "lamp indicator 2 not lit"
e2e_screenshot auto
lit=(1 2 4)
for channel in 1 2 3 4 5 6 7 8; do
    colour=555555
    [[ " ${lit[*]} " == *" $channel "* ]] && colour=55FF55
    e2e_expect_pixel $((111 + 40 * (channel - 1))) 95 "$colour" auto "lamp indicator $channel"
done
facts=(
    "40 62 55FF55 power lamp on"
    "322 56 55FF55 Auto legend lit"
    "330 275 55FF55 Line legend lit"
    "160 275 555555 Normal legend dim"
)
e2e_expect_pixels auto "" "${facts[@]}"

# No time stamps in the file, so the same picture makes the same bytes.
convert "xwd:$E2E_DIR/auto.xwd" -strip -define png:exclude-chunks=date,time "png:$E2E_DIR/auto.png"
[ "$(identify -format %wx%h "$E2E_DIR/auto.png")" = 640x350 ] || e2e_fail "screenshot is not 640 x 350"
mv "$E2E_DIR/auto.png" "$output"

e2e_key x Return Escape
e2e_expect_exit 0
[ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "last port write is '$(e2e_last_out)'"
echo "PASS: $output"
