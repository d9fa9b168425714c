#!/usr/bin/env bash
# Tap tempo with the real binary: Tab tapped with xdotool at 120 BPM over Auto on the Line
# trigger gives a step at the third tap and then one every 500 ms on the grid the taps give,
# on and on after the last tap; Tab does not beep and no Tab reaches the controller's keys.
source "$(dirname "$0")/lib.sh"

# A time just after the trace's last line.
now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
trace_count() { awk -v from="$1" "\$1 >= from && $2 { n++ } END { print n + 0 }" "$E2E_TRACE"; }
# The running light's steps (channel 1 or 2 lit) from time $1 on, one time a line.
steps_from() { awk -v from="$1" '$1 >= from && $2 == "out" && $3 == 888 && ($4 == 1 || $4 == 2) { print $1 }' "$E2E_TRACE"; }

e2e_start_display
e2e_start_controller --lamps=none --line=tap
grep -q 'Line signal: beats from taps on Tab' "$E2E_DIR/stderr" || e2e_fail "the start-up line does not name the taps"
e2e_key Return l 1 2 x
e2e_wait_for "[ \$(trace_count 0 '\$2 == \"out\" && \$3 == 888 && \$4 == 1') -ge 1 ]" 5 || e2e_fail "Auto did not start"
from=$(now_us)

echo "case: five taps 500 ms apart, then the steps run on the grid" >&2
xdotool key --delay 500 Tab Tab Tab Tab Tab
e2e_wait_for "[ \$(trace_count $from '\$2 == \"tap\"') -ge 5 ]" 5 || e2e_fail "the taps are not in the trace"
third=$(awk -v from="$from" '$1 >= from && $2 == "tap" { if (++n == 3) print $1 }' "$E2E_TRACE")
# Steps after the taps end: eight more beats.
e2e_wait_for "[ \$(steps_from $third | wc -l) -ge 12 ]" 15 || e2e_fail "fewer than 12 steps after the third tap"
[ "$(trace_count "$from" '$2 == "beep"')" -eq 0 ] || e2e_fail "Tab beeped"
[ "$(trace_count "$from" '$2 == "beat"')" -ge 12 ] || e2e_fail "the beats are not in the trace"

# The grid of the taps by least squares, and each step against it.
report=$(awk -v from="$from" -v third="$third" '
    $1 >= from && $2 == "tap" { t[n++] = $1 }
    $1 >= third - 30000 && $2 == "out" && $3 == 888 && ($4 == 1 || $4 == 2) { s[m++] = $1 }
    END {
        for (i = 0; i < n; i++) { mk += i; mt += t[i] } mk /= n; mt /= n
        for (i = 0; i < n; i++) { c += (i - mk) * (t[i] - mt); v += (i - mk) ^ 2 }
        p = c / v; a = mt - mk * p
        worst = 0
        for (j = 0; j < m; j++) {
            k = int((s[j] - a) / p + 0.5); off = s[j] - (a + k * p); if (off < 0) off = -off
            if (off > worst) worst = off
            if (j > 0) { gap = s[j] - s[j - 1]; if (gap < 0.9 * p || gap > 1.1 * p) bad++ }
        }
        printf "%.0f %.0f %d %d %.0f\n", p, worst, bad + 0, m, s[0] - t[2]
    }' "$E2E_TRACE")
read -r period worst bad count first <<<"$report"
echo "fitted period ${period} us, ${count} steps, worst step off the grid ${worst} us, first step ${first} us after the third tap" >&2
[ "$period" -ge 480000 ] && [ "$period" -le 540000 ] || e2e_fail "the taps 500 ms apart fit a period of $period us"
[ "$first" -ge -5000 ] && [ "$first" -le 60000 ] || e2e_fail "the first step came $first us after the third tap"
[ "$bad" -eq 0 ] || e2e_fail "$bad steps are not one fitted period after the one before"
# A loaded machine may hold a step back (another test run beside this one): on the grid within
# 50 ms; how close is bench/tap_link's figure.
[ "$worst" -le 50000 ] || e2e_fail "a step came $worst us off the grid"

e2e_screenshot tapped
# Power off, then any key ends the program.
e2e_key Return
e2e_key n
e2e_expect_exit 0
