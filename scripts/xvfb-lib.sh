# Shared by the end-to-end tests and the benchmarks: waiting for a condition, and a private
# Xvfb on a display of its own. Source it.

# Waits up to $2 seconds (default 10) for the shell condition $1; fails when it never holds.
wait_for() {
    local deadline=$(( $(date +%s%N) + ${2:-10} * 1000000000 ))
    until eval "$1"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}

# Starts Xvfb on a free display with the screen size $2 (e.g. 1280x1024x24), its files in the
# folder $1; sets XVFB_PID and exports DISPLAY. -noreset: the server must not reset when the
# last client leaves, or a controller started just then finds no display.
start_xvfb() {
    local folder=$1
    exec 3>"$folder/display"
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    wait_for '[ -s "$folder/display" ]' || return 1
    export DISPLAY=":$(head -n1 "$folder/display")"
}
