#!/usr/bin/env bash
# Settings files with a matching checksum line and values that make steps empty (speed 102,
# calibration 0) or longer than any speed key gives (speed -78, 9 s): in Auto, SIGTERM, the
# window's close button and a key still answer within 2 s, the port ending at 0. The key is X
# where steps are empty; a 9 s step keeps X queued until it ends, so there it is Enter, which
# switches the power off at once.
source "$(dirname "$0")/lib.sh"
: "${E2E_CLOSE_WINDOW:?set by ctest: path of the close_window helper}"

e2e_start_display
for settings in "102 100 x" "100 0 x" "-78 100 Return"; do
    read -r speed calibration key <<<"$settings"
    for how in TERM close key; do
        echo "case: speed $speed, calibration $calibration, $how" >&2
        rm -f "$E2E_TRACE"
        e2e_write_settings "$E2E_DIR/ZUV.DAT" "$speed" "$calibration" 5
        e2e_start_controller
        e2e_key Return 1 x
        e2e_wait_for 'grep -q " out 888 1$" "$E2E_TRACE"' 2 || e2e_fail "$settings $how: Auto lit no lamp"
        sleep 0.3
        case "$how" in
            TERM) kill -TERM "$E2E_PID" ;;
            close) "$E2E_CLOSE_WINDOW" "$E2E_WINDOW" ;;
            key)
                e2e_key "$key"
                # Auto's legend goes out when Auto ends, with the power or without.
                if ! e2e_wait_for '[ "$(e2e_pixel 322 56)" != 55FF55 ]' 2; then
                    kill -KILL "$E2E_PID"
                    e2e_fail "$settings $how: $key did not end Auto"
                fi
                [ "$key" = Return ] || e2e_key Return
                e2e_key Escape
                ;;
        esac
        e2e_expect_exit_within 2 0
        [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$settings $how: last port write is '$(e2e_last_out)'"
    done
done
echo PASS
