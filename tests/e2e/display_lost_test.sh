#!/usr/bin/env bash
# The window destroyed by another client (xdotool windowkill) and the X server gone (Xvfb
# killed) during Auto with a lamp lit: the controller darkens the port, says why in one line of
# its own, and exits with status 1.
source "$(dirname "$0")/lib.sh"

e2e_start_display
for loss in windowkill xvfb; do
    echo "case: $loss" >&2
    kill -0 "$XVFB_PID" 2>/dev/null || e2e_start_display
    rm -f "$E2E_TRACE"
    e2e_start_controller
    e2e_key Return F3 1 2 x
    e2e_wait_for 'grep -q " out 888 [4-7]$" "$E2E_TRACE"' 5 || e2e_fail "$loss: channel 3 never latched"
    sleep "0.$((RANDOM % 5 + 2))"
    case "$loss" in
        windowkill) xdotool windowkill "$E2E_WINDOW" ;;
        xvfb)
            kill -KILL "$XVFB_PID"
            wait "$XVFB_PID" 2>/dev/null || true
            rm -f "/tmp/.X${DISPLAY#:}-lock" "/tmp/.X11-unix/X${DISPLAY#:}"
            ;;
    esac
    e2e_expect_exit 1
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$loss: last port write is '$(e2e_last_out)'"
    grep -v '^glowmasterian: lamps: ' "$E2E_DIR/stderr" | grep -Eiq '^glowmasterian: .*(display|window|X server)' ||
        e2e_fail "$loss: no line of the controller's own about the lost display"
done
echo PASS
