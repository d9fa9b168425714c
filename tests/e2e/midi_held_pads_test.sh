#!/usr/bin/env bash
# What MIDI pads hold is let go when they go: a pad held when its controller is unplugged, or
# when its JACK server ends, gives its key's up (the trace's "key 54 up" for Right Shift). The
# mapping file starts with a UTF-8 byte-order mark, as editors on other systems write it, and
# is taken; a mark inside a line is shown escaped in the message, never printed invisible.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/midi_lib.sh"
trap 'midi_stop; e2e_cleanup' EXIT

key_count() { grep -c " key 54 $1\$" "$E2E_TRACE" || true; }

echo "case: a byte-order mark inside a line is shown, not printed" >&2
printf 'note 64 = rightshift\xef\xbb\xbf\n' >"$E2E_DIR/marked.map"
e2e_spawn_controller --midi --midi-map="$E2E_DIR/marked.map"
e2e_expect_exit_within 10 2
grep -qxF "glowmasterian: $E2E_DIR/marked.map:1: 'rightshift\\xef\\xbb\\xbf' is no key name (the manual lists them)" \
    "$E2E_DIR/stderr" || e2e_fail "the mark in the line is not shown escaped"

e2e_start_display
midi_start_server
printf '\xef\xbb\xbf# pads from another editor\nnote 64 = rightshift\n' >"$E2E_DIR/pads.map"

echo "case: a mapping file that starts with a byte-order mark is taken" >&2
e2e_start_controller --lamps=none --midi --midi-map="$E2E_DIR/pads.map"
grep -qF "midi: keys from every MIDI input by $E2E_DIR/pads.map (JACK)" "$E2E_DIR/stderr" ||
    e2e_fail "the mapping file with a byte-order mark is not taken"
midi_start_pads pads
e2e_wait_for "grep -q 'midi: keys from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken"
e2e_key Return # the power on: a key at the power-off prompt would end the program

echo "case: a pad held while its controller is unplugged goes up" >&2
midi_pads on 64
e2e_wait_for '[ "$(key_count down)" -eq 1 ]' 5 || e2e_fail "the pad did not press Right Shift"
midi_pads leave
e2e_wait_for "grep -q 'midi: lost pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the lost controller is not reported"
e2e_wait_for '[ "$(key_count up)" -eq 1 ]' 3 || e2e_fail "the pad of the unplugged controller stays held"

echo "case: a pad held while its JACK server ends goes up" >&2
midi_pads return
e2e_wait_for "grep -q 'midi: pads:out is back' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken again"
midi_pads on 64
e2e_wait_for '[ "$(key_count down)" -eq 2 ]' 5 || e2e_fail "the pad did not press Right Shift again"
midi_stop
e2e_wait_for "grep -q 'midi: lost pads:out with the MIDI system' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the ports lost with the server are not reported"
e2e_wait_for '[ "$(key_count up)" -eq 2 ]' 3 || e2e_fail "the pad held when the JACK server ended stays held"

e2e_key Return # the power off, and a key at its prompt ends the program
sleep 0.3
e2e_key Escape
e2e_expect_exit 0
[ "$(key_count down)" -eq 2 ] && [ "$(key_count up)" -eq 2 ] ||
    e2e_fail "$(key_count down) downs and $(key_count up) ups of Right Shift"
echo PASS
