# Helpers of bench/run: the display, the controller under it, the measurements on /proc and
# on the --trace file, and the result table. Source it after setting BENCH_WORK (a scratch
# folder) and BENCH_BINARY (the controller).

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb-lib.sh"

BENCH_PID=
BENCH_WINDOW=
BENCH_RESULTS="$BENCH_WORK/results"
: >"$BENCH_RESULTS"

bench_note() { echo "bench: $*" >&2; }

bench_stop_controller() {
    if [ -n "$BENCH_PID" ]; then
        kill "$BENCH_PID" 2>/dev/null || true
        wait "$BENCH_PID" 2>/dev/null || true
    fi
    BENCH_PID=
}

bench_cleanup() {
    bench_stop_load
    bench_stop_controller
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "kept $BENCH_WORK" >&2; else rm -rf "$BENCH_WORK"; fi
}

bench_wait_for() { wait_for "$@"; }

bench_start_display() {
    start_xvfb "$BENCH_WORK" 1600x1200x24 || { bench_note "Xvfb did not start"; return 1; }
    # A sound device as a user has one; the beep path and its thread are part of the cost.
    export SDL_AUDIODRIVER=dummy
}

# Starts a program with a window in folder $1 (arguments after it: the command line), waits for
# its window and gives it the keyboard focus.
bench_start_window() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && exec "$@" 2>"$dir/stderr") &
    BENCH_PID=$!
    BENCH_WINDOW=
    bench_wait_for 'BENCH_WINDOW=$(xdotool search --pid "$BENCH_PID" 2>/dev/null | head -n1); [ -n "$BENCH_WINDOW" ]' ||
        { bench_note "no window from $1"; bench_stop_controller; return 1; }
    xdotool windowfocus --sync "$BENCH_WINDOW"
    sleep 1 # start-up settles: first frame, settings file
}

# The controller itself in folder $1 with its trace in $1/trace.log; further arguments go to it.
bench_start_controller() {
    local dir=$1
    shift
    bench_start_window "$dir" "$BENCH_BINARY" --trace="$dir/trace.log" "$@"
}

# Waits for the program to end after the last key; sets BENCH_EXIT to its exit status.
bench_wait_exit() {
    BENCH_EXIT=0
    if ! bench_wait_for '! kill -0 "$BENCH_PID" 2>/dev/null' 10; then
        bench_stop_controller
        BENCH_EXIT=timeout
        return
    fi
    wait "$BENCH_PID" || BENCH_EXIT=$?
    BENCH_PID=
}

bench_key() { xdotool key --delay 30 "$@"; }

# CPU time of the process so far (all threads, user + system), in clock ticks.
bench_cpu_ticks() { sed 's/^.*) //' "/proc/$BENCH_PID/stat" | awk '{ print $12 + $13 }'; }

# Percent of one core the controller used over the next $1 seconds.
bench_cpu_percent() {
    local ticks0 ticks1 t0 t1
    ticks0=$(bench_cpu_ticks)
    t0=$(date +%s%N)
    sleep "$1"
    ticks1=$(bench_cpu_ticks)
    t1=$(date +%s%N)
    awk -v c="$((ticks1 - ticks0))" -v hz="$(getconf CLK_TCK)" -v ns="$((t1 - t0))" \
        'BEGIN { printf "%.2f", 100 * (c / hz) / (ns / 1e9) }'
}

# CPU time so far of the threads of process $1 (user + system, clock ticks) and their context
# switches (voluntary + involuntary): "<ticks> <switches>". $2 names one thread instead of all.
bench_thread_counts() {
    local tasks=(/proc/"$1"/task/${2:-*})
    local ticks switches
    ticks=$(sed 's/^.*) //' "${tasks[@]/%//stat}" 2>/dev/null | awk '{ s += $12 + $13 } END { print s + 0 }')
    switches=$(cat "${tasks[@]/%//status}" 2>/dev/null |
        awk '/^(nonvoluntary|voluntary)_ctxt_switches:/ { s += $2 } END { print s + 0 }')
    echo "$ticks $switches"
}

# Every thread of process $1 as "<tid> <name> <cpu ns> <switches>", from schedstat (ns, not
# clock ticks: an idle thread's cost is far below one tick in 10 s).
bench_thread_snapshot() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm" 2>/dev/null)" \
            "$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null)" \
            "$(awk '/^(nonvoluntary|voluntary)_ctxt_switches:/ { s += $2 } END { print s + 0 }' "$task/status" 2>/dev/null)"
    done | sort
}

# Over the next $2 seconds, the threads of process $1: one line each, "<name> <% of a core>
# <wake-ups/s>", then "all <% of a core> <wake-ups/s of the busiest thread>".
bench_thread_costs() {
    local before after
    before=$(bench_thread_snapshot "$1")
    sleep "$2"
    after=$(bench_thread_snapshot "$1")
    join <(echo "$before") <(echo "$after") | awk -v s="$2" '
        NF == 7 { cpu = ($6 - $3) / 1e9 / s * 100; wakes = ($7 - $4) / s; total += cpu
                  if (wakes > most) most = wakes
                  printf "%s %.3f %.1f\n", $2, cpu, wakes }
        END { printf "all %.3f %.1f\n", total, most }'
}

# One busy loop per core beside a measurement, until bench_stop_load.
BENCH_LOAD_PIDS=()
bench_start_load() {
    local i
    for ((i = 0; i < $(nproc); i++)); do
        bash -c 'while :; do :; done' &
        BENCH_LOAD_PIDS+=($!)
    done
}
bench_stop_load() {
    local pid
    for pid in "${BENCH_LOAD_PIDS[@]}"; do
        { kill "$pid" && wait "$pid"; } 2>/dev/null
    done
    BENCH_LOAD_PIDS=()
}

bench_rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$BENCH_PID/status"; }

bench_count() { grep -c -- "$1" "$2" || true; }

# The Auto steps of trace $1 after the first press of X, until the next other key: for each
# step (lampOn write to lampOff write) its length minus $2 µs, at most $3 steps.
bench_step_errors() {
    awk -v expected="$2" -v most="$3" '
        $2 == "key" && $3 == 45 && $4 == "down" && !started { started = 1; next }
        !started { next }
        $2 == "key" && $3 != 45 { exit }
        $2 == "out" {
            if (on != "") { print $1 - on - expected; on = ""; if (++n == most) exit }
            else if ($4 != 0) on = $1
        }' "$1"
}

# The time from each Auto step's lampOn write to the next one's, over the same steps.
bench_step_periods() {
    awk -v most="$2" '
        $2 == "key" && $3 == 45 && $4 == "down" && !started { started = 1; next }
        !started { next }
        $2 == "key" && $3 != 45 { exit }
        $2 == "out" && $4 != 0 {
            if (last != "") { print $1 - last; if (++n == most) exit }
            last = $1
        }' "$1"
}

# The on-to-on intervals of the Auto steps of trace $1 after the first press of X, at most $2:
# from each port write that moves the lamp byte to another channel to the next such write.
# The first step is left out: it starts when the key has been handled, not on the rhythm.
bench_on_intervals() {
    awk -v most="$2" '
        $2 == "key" && $3 == 45 && $4 == "down" && !started { started = 1; next }
        !started { next }
        $2 == "key" && $3 != 45 { exit }
        $2 == "out" && $4 != 0 && $4 != byte {
            if (last != "" && ++steps > 1) { print $1 - last; if (++n == most) exit }
            last = $1
            byte = $4
        }' "$1"
}

# Intervals (µs) on standard input against the nominal length $1 µs: "<count> <mean error %>
# <sd µs> <p99 late µs> <worst late µs>", late meaning longer than nominal.
bench_interval_stats() {
    awk -v nominal="$1" '{ print $1 - nominal }' | sort -n | awk -v nominal="$1" '
        { late[NR] = $1; sum += $1; squares += $1 * $1 }
        END {
            if (NR < 2) { print NR, "nan nan nan nan"; exit }
            mean = sum / NR
            r = int(0.99 * NR); if (r < 0.99 * NR) r++
            printf "%d %.5f %.1f %.1f %.1f\n", NR, 100 * mean / nominal,
                sqrt((squares - NR * mean * mean) / (NR - 1)), late[r], late[NR]
        }'
}

# Median of |values| on standard input, and the largest |value|: "<median> <worst> <count>".
bench_abs_median_worst() {
    awk '{ v = $1 < 0 ? -$1 : $1; print v }' | sort -n |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "nan nan 0"; exit }
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print m, v[NR], NR }'
}

# Nearest-rank percentile $1 of the numbers on standard input.
bench_percentile() {
    sort -n | awk -v p="$1" '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        r = int(p / 100 * NR); if (r < p / 100 * NR) r++; if (r < 1) r = 1
        print v[r] }'
}

# True when $1 < $2 as numbers (false for nan).
bench_less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == a + 0 && a < b) }'; }

# One row of the table: figure, value shown, goal shown, and the verdict: ok, MISS or "-"
# for a figure without a goal.
bench_row() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$BENCH_RESULTS"; }
# A row with a goal "< limit": value (number), unit, limit.
bench_row_below() {
    local verdict=MISS
    bench_less "$2" "$4" && verdict=ok
    bench_row "$1" "$2 $3" "< $4 $3" "$verdict"
}

bench_print_table() {
    awk -F '\t' '
        { for (i = 1; i <= 4; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
        END {
            split("figure value goal verdict", head, " ")
            for (i = 1; i <= 4; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
            line = sprintf("%-" w[1] "s  %" w[2] "s  %-" w[3] "s  %s", head[1], head[2], head[3], head[4])
            print line
            rule = line; gsub(/./, "-", rule); print rule
            for (r = 1; r <= NR; r++)
                printf "%-" w[1] "s  %" w[2] "s  %-" w[3] "s  %s\n", cell[r, 1], cell[r, 2], cell[r, 3], cell[r, 4]
        }' "$BENCH_RESULTS"
}
