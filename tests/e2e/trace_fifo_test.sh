#!/usr/bin/env bash
# The trace into a FIFO or a pipe. No reader: start-up fails at once, naming the FIFO, instead
# of blocking. A reader gets every line, /dev/stderr as well. A reader that goes away during
# Auto stops the trace with one line on standard error; the controller, its lamps and its keys
# run on.
source "$(dirname "$0")/lib.sh"

fifo=$E2E_DIR/trace.fifo
lit() { e2e_wait_for 'grep -q " out 888 [4-7]$" "$E2E_TRACE"' 5 || e2e_fail "$1: no lit lamp in the trace"; }
# Lines of the controller about the trace, beside the start-up line that names it.
trace_lines() { grep -v '^glowmasterian: lamps: ' "$E2E_DIR/stderr" | grep -Eic "trace|$fifo" || true; }
indicator_lit() { [ "$(e2e_pixel "$1" 95)" = 55FF55 ]; }

e2e_start_display
for case in no-reader reader reader-leaves stderr; do
    echo "case: $case" >&2
    rm -f "$fifo"
    mkfifo "$fifo"
    E2E_TRACE=$E2E_DIR/copy.log
    E2E_STDERR=
    case "$case" in
        no-reader)
            e2e_spawn_controller --trace="$fifo"
            e2e_expect_exit_within 5 1
            grep -qF "$fifo" "$E2E_DIR/stderr" || e2e_fail "$case: the message does not name $fifo"
            continue
            ;;
        stderr)
            cat "$fifo" >"$E2E_DIR/stderr" &
            reader=$!
            E2E_STDERR=$fifo
            E2E_TRACE=$E2E_DIR/stderr
            e2e_spawn_controller --trace=/dev/stderr
            ;;
        *)
            cat "$fifo" >"$E2E_TRACE" &
            reader=$!
            e2e_spawn_controller --trace="$fifo"
            ;;
    esac
    e2e_await_panel || e2e_fail "$case: no controller window"
    e2e_key Return F3 1 2 x
    lit "$case"
    if [ "$case" = reader-leaves ]; then
        kill "$reader"
        wait "$reader" 2>/dev/null || true
        sleep 1
        if ! kill -0 "$E2E_PID" 2>/dev/null; then
            code=0
            wait "$E2E_PID" || code=$?
            E2E_PID=
            e2e_fail "$case: the controller ended (status $code) when its trace reader went away"
        fi
        e2e_wait_for 'indicator_lit 111' 3 && e2e_wait_for 'indicator_lit 151' 3 ||
            e2e_fail "$case: Auto does not run on"
        e2e_key x
        e2e_wait_for '[ "$(e2e_pixel 322 56)" != 55FF55 ]' 2 || e2e_fail "$case: X does not end Auto"
        e2e_key Return Escape
        e2e_expect_exit 0
        [ "$(trace_lines)" -eq 1 ] || e2e_fail "$case: $(trace_lines) lines about the trace, expected 1"
        continue
    fi
    e2e_key x Return Escape
    e2e_expect_exit 0
    wait "$reader" || e2e_fail "$case: the reader failed"
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$case: last port write is '$(e2e_last_out)'"
done
echo PASS
