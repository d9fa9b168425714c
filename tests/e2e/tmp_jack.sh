#!/usr/bin/env bash
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")"/lib.sh
source "$(dirname "$0")"/midi_lib.sh
trap 'kill -CONT $MIDI_JACKD_PID 2>/dev/null; midi_stop; e2e_cleanup' EXIT
e2e_start_display
midi_start_server
if [ -n "${NOWIN:-}" ]; then e2e_spawn_controller --lamps=none --midi --no-window --remote=0 --trace=$E2E_TRACE ${EXTRA:-}; sleep 1; else e2e_start_controller --lamps=none --midi ${EXTRA:-}; fi
midi_start_pads pads
e2e_wait_for "grep -q 'from pads:out' '$E2E_DIR/stderr'" 5
[ -n "${NOWIN:-}" ] || e2e_key Return l 1 x
[ -n "${CLOCK:-}" ] && midi_pads clock 120 100
sleep 1
kill -STOP $MIDI_JACKD_PID
sleep ${AFTER:-0.5}
t0=$(date +%s.%N); kill -TERM $E2E_PID
[ -n "${GDB:-}" ] && { sleep 0.4; gdb -p $E2E_PID -batch -ex "thread apply all bt 15" > /tmp/h31-gdb.txt 2>&1; }
e2e_wait_for '! kill -0 $E2E_PID 2>/dev/null' 10; echo "ended after $(echo "$(date +%s.%N) - $t0" | bc)"
grep -v present $E2E_TRACE | tail -3
cat $E2E_DIR/stderr
