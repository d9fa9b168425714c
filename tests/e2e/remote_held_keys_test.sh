#!/usr/bin/env bash
# A key held on the remote panel's page goes up when its viewer goes, however full the queue
# of keys is: with the controller held in a picture (the X server stopped), ten more viewers
# send 1200 transitions, the holding viewer's connection then goes without a close,
# and once the controller runs again the held key's up is among what it takes (the trace's
# "key 54 up" for Right Shift).
source "$(dirname "$0")/lib.sh"
VIEWERS_PID=
STOPPED=
trap '{ [ -n "$STOPPED" ] && kill -CONT "$STOPPED" 2>/dev/null; } || true; e2e_end_process "$VIEWERS_PID"; e2e_cleanup' EXIT

remote_port() { sed -n 's|.*remote panel: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$E2E_DIR/stderr" | head -n1; }
# One command to the viewers (remote_viewers.py); fails the test unless they answer ok.
viewers() {
    local answer=
    echo "$*" >&"${VIEWERS[1]}"
    read -r -t 30 answer <&"${VIEWERS[0]}" || true
    [ "$answer" = ok ] || e2e_fail "viewers: $* -> ${answer:-no answer}"
}
key_lines() { grep -c " key 54 $1\$" "$E2E_TRACE" || true; }

e2e_start_display
e2e_start_controller --lamps=none --remote=0
e2e_wait_for '[ -n "$(remote_port)" ]' || e2e_fail "no remote panel line on standard error"
e2e_key Return
coproc VIEWERS { python3 "$(dirname "$0")/remote_viewers.py" "$(remote_port)"; }
VIEWERS_PID=$VIEWERS_PID
viewers open 11
viewers key 0 54 down
e2e_wait_for '[ "$(key_lines down)" -eq 1 ]' 5 || e2e_fail "the viewer's Right Shift did not reach the controller"

kill -STOP "$XVFB_PID"
STOPPED=$XVFB_PID
# F2 latches channel 2, and its picture holds the controller in the stopped X server.
viewers key 1 60 down
viewers key 1 60 up
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "the viewer's F2 did not latch channel 2"
sleep 0.2 # for the picture, due within a few milliseconds
# Each viewer is closed for sending more than its 120 messages at once, so when all are closed
# the server has read their 1200 transitions, past the bound of the queue.
for viewer in 1 2 3 4 5 6 7 8 9 10; do viewers flood "$viewer" 130 42; done
for viewer in 1 2 3 4 5 6 7 8 9 10; do viewers closed "$viewer"; done
viewers drop 0
kill -CONT "$XVFB_PID"
STOPPED=
e2e_wait_for '[ "$(key_lines up)" -eq 1 ]' 5 || e2e_fail "the key held by the viewer that went stays held"
flooded=$(grep -c " key 42 " "$E2E_TRACE" || true)
echo "the flood's transitions taken: $flooded of 1200" >&2
[ "$flooded" -le 1024 ] || e2e_fail "the queue of keys held $flooded transitions, past its bound of 1024"
[ "$(key_lines down)" -eq 1 ] || e2e_fail "$(key_lines down) downs of Right Shift"
echo quit >&"${VIEWERS[1]}"
e2e_end_process "$VIEWERS_PID"
VIEWERS_PID=
kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
