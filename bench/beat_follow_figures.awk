# How well the steps of one played track follow its beat grid, as rows for bench/lib.sh's table
# (figure, value, goal, verdict; tab-separated). Reads the track's grid from the file gridFile
# (tests/support/drum_tracks.py: <seconds> <1 if a kick starts on the beat>), and the steps
# from its input: with live=1 the trace as stamp_lines passed it on (<monotonic us> <trace us>
#     <event...>) followed by paplay -v's messages (<monotonic us> <message>); else one time in
#     seconds from the file's start a line (aubiotrack's output).
# Variables: gridFile, mapFile (the tempo map's beats, one time a line; the beat-interval sd is
# taken against them), label, live; noise=1 and length_s for a track without beats (only the
# steps are counted); errors names a file for each step on the grid after lock, "<grid beat s>
# <step minus beat, ms> <1 if a kick starts on it>", to see where the figures come from. The
# grid's beats with a kick are at the kick's onset (tests/support/gm_songs.py: where its envelope
# first comes within 20 dB of its peak; drum_tracks.py: where its sample's sound begins).
#
# Live, the trace counts from the program's start, the paplay lines on the monotonic clock: the
# smallest difference between a trace line's arrival and its own time is the program's start on
# the monotonic clock. "Stream started" is when the server rendered the file's first sample into
# the sink. The null sink renders on the server's clock (pa_rtclock_now, the monotonic clock),
# but while a stream plays into it, it renders a little fast: 40 to 60 parts per million here,
# 2.4 to 3.6 ms a minute. So sample n of the file is heard at Stream started + n / rate ×
# (1 + sinkPpm / 1e6), with sinkPpm the sink's rate as a recording of its monitor by a client
# of its own measured it (bench/sink_rate.awk; 0 when not given). A rate fitted to the steps
# would hide an error that grows over the track, and the lock's first steps would steer it.

function ms(s) { return sprintf("%+.1f", s * 1000) }
function row(figure, value, goal, ok) { printf "%s: %s\t%s\t%s\t%s\n", label, figure, value, goal, ok ? "ok" : "MISS" }
function shown(figure, value) { printf "%s: %s\t%s\t\t-\n", label, figure, value }
function sortv(v, n,    i, j, t) { for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t } }
function percentile(v, n, p,    r) {
    if (n == 0) return "nan"
    sortv(v, n)
    r = int(p / 100 * n); if (r < p / 100 * n) r++; if (r < 1) r = 1
    return v[r]
}
function abs(x) { return x < 0 ? -x : x }
# The grid beat nearest to time t.
function nearest(t,    lo, hi, mid) {
    lo = 1; hi = beats
    while (hi - lo > 1) { mid = int((lo + hi) / 2); if (grid[mid] <= t) lo = mid; else hi = mid }
    return abs(grid[hi] - t) < abs(grid[lo] - t) ? hi : lo
}
# The least-squares slope of the errors of the steps on the grid from time `from` on.
function drift(from,    i, n, t, e, st, se, stt, ste, g) {
    n = 0; st = se = stt = ste = 0
    for (i = 1; i <= steps; i++) {
        t = step[i]; g = nearest(t); e = t - grid[g]
        if (t < from || abs(e) > window) continue
        n++; st += t; se += e; stt += t * t; ste += t * e
    }
    return n > 1 && n * stt - st * st > 0 ? (n * ste - st * se) / (n * stt - st * st) : 0
}

BEGIN {
    window = 0.040
    while ((getline line < gridFile) > 0) { split(line, f, " "); if (f[2] != "") { grid[++beats] = f[1]; kick[beats] = f[2] } }
    # The tempo map's beats, where the track has them (gm_songs.py's NAME.map); else the grid.
    for (g = 1; g <= beats; g++) pulse[g] = grid[g]
    if (mapFile != "") { g = 0; while ((getline line < mapFile) > 0 && g < beats) pulse[++g] = line + 0 }
}
live && NF >= 3 && $2 ~ /^[0-9]+$/ {
    d = $1 - $2
    if (offset == "" || d < offset) offset = d
    if ($3 == "out" && $4 == 888 && $5 != 0) trace[++traced] = $2
    next
}
live && /Stream started/ && started == "" { started = $1; next }
!live && NF >= 1 && $1 ~ /^[0-9.]+$/ { raw[++raws] = $1 + 0 }

END {
    if (live) {
        if (started == "" || offset == "") { row("played", "no stream or no trace", "", 0); exit }
        # Seconds since the stream started, as seconds of the file: the sink's own time.
        for (i = 1; i <= traced; i++) if (trace[i] >= started - offset) raw[++raws] = (trace[i] - (started - offset)) / 1e6 / (1 + sinkPpm / 1e6)
    }
    if (noise) {
        row("steps, noise alone (" sprintf("%.0f", length_s) " s)", raws + 0, "0", raws == 0)
        exit
    }
    for (i = 1; i <= raws; i++) step[i] = raw[i]
    steps = raws
    for (i = 1; i <= steps; i++) {
        g = nearest(step[i])
        if (abs(grid[g] - step[i]) <= window && !(g in stepOf)) stepOf[g] = step[i]
    }
    # The lock: the first beat of the music with a step on it.
    for (lock = 1; lock <= beats && !(lock in stepOf); lock++);
    # A tempo change: the four beats after it are no steady stretch. The intervals are the
    # tempo map's: a beat with a kick stands at the kick's onset, a few ms after the map's, so
    # the grid's own intervals alternate where the kick skips beats, however steady the steps.
    for (g = 3; g <= beats; g++) if (abs((pulse[g] - pulse[g - 1]) - (pulse[g - 1] - pulse[g - 2])) > 0.02 * (pulse[g - 1] - pulse[g - 2])) for (k = g; k <= g + 4 && k <= beats; k++) unsteady[k] = 1
    for (g = lock; g <= beats; g++) {
        after++
        if (g in stepOf) {
            hit++
            # Against the kick's onset where it plays, else against the beat itself.
            err[++errs] = stepOf[g] - grid[g]
            if (errors != "") printf "%.3f %+.2f %d\n", grid[g], 1000 * (stepOf[g] - grid[g]), kick[g] > errors
            if ((g - 1) in stepOf && g > lock && !(g in unsteady)) gap[++gaps] = (stepOf[g] - stepOf[g - 1]) - (pulse[g] - pulse[g - 1])
        }
    }
    # After the lock: the steps on the grid among all, and the longest stretch without one.
    longest = 0
    previous = lock <= beats ? grid[lock] : 0
    for (i = 1; i <= steps; i++) {
        if (lock > beats || step[i] < grid[lock] - window) continue
        later++
        g = nearest(step[i])
        if (abs(grid[g] - step[i]) <= window) good++
        beat = g > 1 ? grid[g] - grid[g - 1] : grid[2] - grid[1]
        if ((step[i] - previous) / beat > longest) longest = (step[i] - previous) / beat
        previous = step[i]
    }
    if (lock <= beats && (grid[beats] - previous) / (grid[beats] - grid[beats - 1]) > longest) longest = (grid[beats] - previous) / (grid[beats] - grid[beats - 1])
    for (i = 1; i <= errs; i++) aerr[i] = abs(err[i])
    perBeat = steps / beats
    row("steps per beat (" steps " for " beats ")", sprintf("%.3f", perBeat), "0.95-1.05", perBeat >= 0.95 && perBeat <= 1.05)
    precision = later ? 100 * good / later : 0
    row("steps within 40 ms of a beat, after the lock", sprintf("%.1f %%", precision), ">= 90 %", later > 0 && precision >= 90)
    recall = after ? 100 * hit / after : 0
    shown("beats after lock with a step", sprintf("%.1f %%", recall))
    lockBeats = lock - 1
    row("lock time from the first beat", (lock <= beats ? lockBeats " beats" : "never"), "<= 8 beats", lock <= beats && lockBeats <= 8)
    row("longest stretch without a step, after the lock", sprintf("%.1f beats", longest), "<= 2 beats", lock <= beats && longest <= 2.05)
    m = percentile(err, errs, 50); p = percentile(aerr, errs, 95)
    row("step against the beat (the kick where it plays), median", ms(m) " ms", "within 10 ms", errs > 0 && abs(m) <= 0.010)
    row("step against the beat, p95 of the distance", sprintf("%.1f", p * 1000) " ms", "<= 25 ms", errs > 0 && p <= 0.025)
    # From 20 beats after the lock: the beat timer's slew of 2 ms a beat has covered 40 ms by then.
    if (live && lock + 20 <= beats) shown("the steps' drift against the grid after lock", sprintf("%+.2f ms/min", 60000 * drift(grid[lock + 20])))
    for (i = 1; i <= gaps; i++) { s += gap[i]; ss += gap[i] * gap[i] }
    sd = gaps > 1 ? sqrt(ss / gaps - (s / gaps) ^ 2) : 0
    row("beat-interval sd over steady stretches", sprintf("%.2f ms", sd * 1000), "< 3 ms", gaps > 1 && sd < 0.003)
}
