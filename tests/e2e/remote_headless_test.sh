#!/usr/bin/env bash
# --no-window: no X server at all, the remote panel the only panel. The page switches the
# power on and latches a channel; SIGTERM takes the one way out, lamps off, exit status 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_lib.sh"

unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
e2e_spawn_controller --no-window --remote=0 --lamps=none --trace="$E2E_TRACE"
e2e_wait_for '[ -n "$(e2e_remote_port)" ]' || e2e_fail "no remote panel line on standard error"
e2e_open_page "http://127.0.0.1:$(e2e_remote_port)/"
e2e_page tap 30 55
e2e_page press F2
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' || e2e_fail "the page's F2 did not light channel 2"
kill -TERM "$E2E_PID"
e2e_expect_exit 0
[ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "the port was left at $(e2e_last_out)"
grep -q "cannot\|error" "$E2E_DIR/stderr" && e2e_fail "standard error: $(cat "$E2E_DIR/stderr")"
echo PASS
