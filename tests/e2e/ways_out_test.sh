#!/usr/bin/env bash
# SIGTERM, SIGINT and a window close at random moments during Auto and during a chase
# program: every way out leaves the port at 0 and exits with status 0.
source "$(dirname "$0")/lib.sh"
: "${E2E_CLOSE_WINDOW:?set by ctest: path of the close_window helper}"

e2e_start_display
for scenario in "TERM x" "INT x" "close x" "TERM Delete" "INT End" "close Home" "TERM x" "close x"; do
    read -r how program <<<"$scenario"
    rm -f "$E2E_TRACE"
    e2e_start_controller
    e2e_key Return F3 1 2
    e2e_key "$program"
    sleep "0.$((RANDOM % 9 + 1))$((RANDOM % 10))"
    case "$how" in
        close) "$E2E_CLOSE_WINDOW" "$E2E_WINDOW" ;;
        *) kill -"$how" "$E2E_PID" ;;
    esac
    e2e_expect_exit 0
    grep -q ' out 888 4$' "$E2E_TRACE" || e2e_fail "$scenario: channel 3 never latched"
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$scenario: last port write is '$(e2e_last_out)'"
done
echo PASS
