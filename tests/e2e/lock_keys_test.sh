#!/usr/bin/env bash
# The desktop's Caps Lock and Num Lock: off while the controller runs, so the hot keys work,
# and put back at exit as they were at start, also a lock the user switched during the run.
source "$(dirname "$0")/lib.sh"
"$(dirname "$0")/../../scripts/ensure-packages.sh" x11-xserver-utils # xset

# The X server's lock state as "<caps> <num>", each on or off.
locks() {
    xset q | awk '/Caps Lock:/ { for (i = 1; i < NF; i++) {
        if ($i == "Caps" && $(i + 1) == "Lock:") caps = $(i + 2)
        if ($i == "Num" && $(i + 1) == "Lock:") num = $(i + 2) } }
        END { print caps, num }'
}
expect_locks() { # "<caps> <num>" when
    local wanted=$1
    e2e_wait_for '[ "$(locks)" = "$wanted" ]' 5 ||
        e2e_fail "$2: Caps Lock and Num Lock are '$(locks)', expected '$wanted'"
}
expect_clean_exit() { # how
    e2e_expect_exit 0
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$1: last port write is '$(e2e_last_out)'"
}

e2e_start_display # -noreset: the server keeps its lock state between clients

# Both locks on before the run, off during it (Enter still works as the power switch),
# both on again after the power-off prompt ended it.
xdotool key Caps_Lock Num_Lock
expect_locks "on on" "before the first run"
e2e_start_controller
expect_locks "off off" "during the first run"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "Enter did not switch the power on"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 00AAAA ]' || e2e_fail "Enter did not switch the power off"
e2e_key Escape
expect_clean_exit "power-off prompt"
expect_locks "on on" "after the first run"

# Caps Lock on and Num Lock off before the run; the user switches Num Lock on during it.
# At SIGTERM both go back to the start: Caps Lock on, Num Lock off.
xdotool key Num_Lock
expect_locks "on off" "before the second run"
rm -f "$E2E_TRACE"
e2e_start_controller
expect_locks "off off" "during the second run"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "Enter did not switch the power on"
e2e_key Num_Lock
expect_locks "off on" "after the user pressed Num Lock"
e2e_wait_for 'grep -q " key 69 down$" "$E2E_TRACE"' || e2e_fail "the controller never saw Num Lock"
kill -TERM "$E2E_PID"
expect_clean_exit SIGTERM
expect_locks "on off" "after the second run"
echo PASS
