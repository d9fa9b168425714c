# How fast the null sink really plays against the steady clock, from a recording of its monitor
# by a client of its own (parec | stamp_lines --bytes: <monotonic us> <bytes so far>, 16-bit
# mono at `rate`). The earliest arrival of each second lies nearest the sink's own clock: the
# line fitted through those, its slope in parts per million (negative: the sink plays fast).
# The first two seconds (the stream settles) and the last (cut short) are left out.
# Variables: rate (frames a second).
NF == 2 && $1 ~ /^[0-9]+$/ {
    if (t0 == "") t0 = $1
    t = ($1 - t0) / 1e6
    late = t - $2 / 2 / rate
    s = int(t)
    if (!(s in low) || late < low[s]) low[s] = late
    if (s > last) last = s
}
END {
    for (s = 2; s < last; s++) {
        if (!(s in low)) continue
        n++; sx += s; sy += low[s]; sxx += s * s; sxy += s * low[s]
    }
    if (n < 10 || n * sxx - sx * sx == 0) { print "nan"; exit }
    printf "%.1f\n", 1e6 * (n * sxy - sx * sy) / (n * sxx - sx * sx)
}
