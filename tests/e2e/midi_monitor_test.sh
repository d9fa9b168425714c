#!/usr/bin/env bash
# --midi-monitor with a controller of the test's own on a JACK server of its own: each pad's
# note and each fader's controller come out on standard output once, as the line of a
# mapping file, mapped ones with their key; the pads still work the panel meanwhile. With the
# built-in map, the power, All On and the triggers are pads of the second bank.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/midi_lib.sh"
trap 'midi_stop; e2e_cleanup' EXIT

e2e_start_display
midi_start_server
: >"$E2E_DIR/stdout"
(cd "$E2E_DIR" && exec "$E2E_BINARY" --scale=1 --lamps=none --trace="$E2E_TRACE" --midi-monitor \
    >"$E2E_DIR/stdout" 2>"$E2E_DIR/stderr") &
E2E_PID=$!
e2e_wait_for e2e_find_window || e2e_fail "no controller window"
e2e_wait_first_frame
midi_start_pads pads
e2e_wait_for "grep -q 'midi: keys from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken"

midi_pads tap 62 # the power
midi_pads tap 20 # a pad the map does not name
midi_pads cc 7 40
midi_pads cc 7 41
midi_pads cc 7 42
midi_pads cc 21 9
midi_pads tap 64 # All On
midi_pads tap 66 # Sync
expected="note 62 channel 1 = enter
note 20 channel 1 = ?
cc 7 channel 1 = speed
cc 21 channel 1 = ?
note 64 channel 1 = f12
note 66 channel 1 = k"
e2e_wait_for '[ "$(wc -l <"$E2E_DIR/stdout")" -ge 6 ]' 5 || e2e_fail "the monitor said: $(cat "$E2E_DIR/stdout")"
sleep 0.3
[ "$(cat "$E2E_DIR/stdout")" = "$expected" ] || e2e_fail "the monitor said: $(cat "$E2E_DIR/stdout")"
# The pads did what they are mapped to: the power on, every lamp indicator lit, Sync.
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "the power pad did not switch the power on"
grep -q " key 88 down" "$E2E_TRACE" && grep -q " key 37 down" "$E2E_TRACE" || e2e_fail "All On and Sync were not pressed"
e2e_key Return Escape
e2e_expect_exit 0
echo PASS
