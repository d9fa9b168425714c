#!/usr/bin/env bash
# Auto over channels 2 and 5 at speed 100: the port alternates 2, 0, 16, 0 with 0.1 s
# steps, and the screen shows Auto running.
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_controller
e2e_key Return 2 5
e2e_wait_for '[ "$(e2e_pixel 138 174)" = 000000 ]' || e2e_fail "channel 2 not selected"
e2e_key x
e2e_wait_for '[ "$(e2e_pixel 322 56)" = 55FF55 ]' 5 || e2e_fail "Auto not lit"
e2e_screenshot auto
e2e_expect_pixel 536 184 000000 auto "Auto key pressed"
e2e_wait_for '[ "$(e2e_pixel 151 95)" = 55FF55 ] || [ "$(e2e_pixel 271 95)" = 55FF55 ]' 5 ||
    e2e_fail "neither lamp indicator 2 nor 5 lit"
# Eight steps and the eight darkening writes before them.
e2e_wait_for '[ "$(grep -c " out " "$E2E_TRACE")" -ge 40 ]' 10 || e2e_fail "Auto does not step"
e2e_key x
sleep 0.3
e2e_key Return Escape
e2e_expect_exit 0

# The steps after the first X: eight writes of 0 darken the indicators, then the steps.
x_down=$(awk '$2 == "key" && $3 == 45 && $4 == "down" { print $1; exit }' "$E2E_TRACE")
awk -v from="$x_down" '$2 == "out" && $1 >= from { print $1, $4 }' "$E2E_TRACE" >"$E2E_DIR/steps"
awk 'NR > 8 && NR <= 24' "$E2E_DIR/steps" >"$E2E_DIR/run"
[ "$(wc -l <"$E2E_DIR/run")" -eq 16 ] || e2e_fail "fewer than 8 steps in the trace"
expected="2 0 16 0 2 0 16 0 2 0 16 0 2 0 16 0"
[ "$(cut -d' ' -f2 "$E2E_DIR/run" | xargs)" = "$expected" ] || e2e_fail "port bytes: $(cut -d' ' -f2 "$E2E_DIR/run" | xargs)"
# Each step, from lampOn to lampOff, lasts 100 ms: never less, and the median of them within a
# few ms, whatever a loaded machine adds to one of them (how exact they are is bench/run's).
awk 'NR % 2 == 1 { on = $1 } NR % 2 == 0 { d = $1 - on; if (d < 99000) { print "step of " d " us"; bad = 1 }; step[++n] = d }
     END { for (i = 2; i <= n; i++) { v = step[i]; for (j = i - 1; j >= 1 && step[j] > v; j--) step[j + 1] = step[j]; step[j + 1] = v }
           median = (step[n / 2] + step[n / 2 + 1]) / 2
           if (median > 110000) { print "median step of " median " us"; bad = 1 }
           exit bad }' "$E2E_DIR/run" || e2e_fail "step lengths off"
echo PASS
