# The sound-to-light figures of one played track, as rows for bench/lib.sh's table (figure,
# value, goal, verdict; tab-separated). Reads two files:
#   the trace as stamp_lines passed it on:  <monotonic us> <trace us> <event...>
#   paplay -v's messages, the same way:     <monotonic us> <message>
# Variables: label, clicks (count), first and period (us, from the start of the file), window
# (us: a beat or a step this long after a click belongs to it).
#
# The trace counts from the program's start, the paplay lines on the monotonic clock: the
# smallest difference between a trace line's arrival and its own time is the program's start
# on the monotonic clock, within the few microseconds a line takes to arrive.

function ms(us) { return sprintf("%.2f", us / 1000) }
function row(figure, value, goal, ok) { printf "%s: %s\t%s\t%s\t%s\n", label, figure, value, goal, ok ? "ok" : "MISS" }
function shown(figure, value) { printf "%s: %s\t%s\t\t-\n", label, figure, value }
# Nearest-rank percentile p of v[1..n], sorted in place.
function percentile(v, n, p,    i, j, t, r) {
    if (n == 0) return "nan"
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    r = int(p / 100 * n); if (r < p / 100 * n) r++; if (r < 1) r = 1
    return v[r]
}
function sd(v, n,    i, s, ss) {
    if (n < 2) return 0
    for (i = 1; i <= n; i++) { s += v[i]; ss += v[i] * v[i] }
    return sqrt(ss / n - (s / n) ^ 2)
}

FNR == NR {
    if (NF >= 3 && $2 ~ /^[0-9]+$/) {
        d = $1 - $2
        if (offset == "" || d < offset) offset = d
        if ($3 == "beat") beat[++beats] = $2
        else if ($3 == "out" && $4 == 888 && $5 != 0) step[++steps] = $2
    }
    next
}
/Stream started/ && started == "" { started = $1 }

END {
    if (started == "" || offset == "") { row("played", "no stream or no trace", "", 0); exit }
    t0 = started - offset # the start of the file, in trace time
    # The sound server's clock need not run at the system's rate (here it runs about 0.1 %
    # fast), which over a minute moves the last clicks by tens of milliseconds: the period as
    # played is the slope of the beats against their nearest clicks, the phase stays the one
    # the server gave.
    for (i = 1; i <= beats; i++) {
        k = int((beat[i] - t0 - first) / period + 0.5)
        if (k < 0 || k >= clicks || beat[i] - t0 - first < 0) continue
        n++; sk += k; sb += beat[i]; skk += k * k; skb += k * beat[i]
    }
    played = period
    if (n > 10 && n * skk - sk * sk > 0) played = (n * skb - sk * sb) / (n * skk - sk * sk)
    # Each click takes the first beat and the first step in its window.
    for (k = 0; k < clicks; k++) {
        click = t0 + first + k * played
        for (i = 1; i <= beats; i++)
            if (!beatUsed[i] && beat[i] >= click && beat[i] < click + window) {
                beatUsed[i] = 1; beatOf[k] = beat[i]; delay[++delays] = beat[i] - click; heard++; break
            }
        for (i = 1; i <= steps; i++)
            if (!stepUsed[i] && step[i] >= click && step[i] < click + window) { stepUsed[i] = 1; stepOf[k] = step[i]; stepped++; break }
    }
    for (i = 1; i <= steps; i++) if (step[i] >= t0 && !stepUsed[i]) extra++
    for (i = 1; i <= beats; i++) if (beat[i] >= t0 && !beatUsed[i]) extraBeats++
    for (k = 1; k < clicks; k++) {
        if ((k in beatOf) && ((k - 1) in beatOf)) beatGap[++beatGaps] = beatOf[k] - beatOf[k - 1]
        if ((k in stepOf) && ((k - 1) in stepOf)) stepGap[++stepGaps] = stepOf[k] - stepOf[k - 1]
    }
    # Each beat to the first lamp-on write after it.
    j = 1
    for (i = 1; i <= beats; i++) {
        if (beat[i] < t0) continue
        while (j <= steps && step[j] < beat[i]) j++
        if (j <= steps && (i == beats || step[j] < beat[i + 1])) lamp[++lamps] = step[j] - beat[i]
    }

    shown("the sound server's clock against the system's", sprintf("%+.3f %%", 100 * (period / played - 1)))
    found = 100 * stepped / clicks; spare = 100 * extra / clicks
    row("clicks that step the light", sprintf("%.1f %%", found), ">= 97 %", found >= 97)
    row("extra steps", sprintf("%.1f %% (%d)", spare, extra), "<= 2 %", spare <= 2)
    shown("beats heard, extra beats", heard " of " clicks ", " extraBeats + 0)
    s = sd(beatGap, beatGaps)
    row("beat-interval sd", ms(s) " ms", "< 5 ms", beatGaps > 0 && s < 5000)
    shown("step-interval sd", ms(sd(stepGap, stepGaps)) " ms")
    m = percentile(delay, delays, 50)
    row("sound to detected beat, median", ms(m) " ms", "< 20 ms", delays > 0 && m < 20000)
    shown("sound to detected beat, p95", ms(percentile(delay, delays, 95)) " ms")
    shown("beat to lamp-on at the port, median", ms(percentile(lamp, lamps, 50)) " ms")
    p = percentile(lamp, lamps, 99)
    row("beat to lamp-on at the port, p99 (" lamps " beats)", ms(p) " ms", "< 1 ms", lamps > 0 && p < 1000)
    shown("beat to lamp-on at the port, worst", ms(percentile(lamp, lamps, 100)) " ms")
}
