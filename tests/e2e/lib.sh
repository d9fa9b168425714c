# Shared helpers of the end-to-end tests: the real binary under its own Xvfb.
# Source it, then call e2e_start_display and e2e_start_controller.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"

E2E_BINARY=${1:?usage: $0 path/to/glowmasterian}
E2E_DIR=$(mktemp -d /tmp/glowmasterian-e2e.XXXXXX)
E2E_TRACE="$E2E_DIR/trace.log"
E2E_PID=
E2E_WINDOW=

e2e_cleanup() {
    [ -n "$E2E_PID" ] && kill "$E2E_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    if [ "${E2E_KEEP:-0}" = 1 ]; then echo "kept $E2E_DIR" >&2; else rm -rf "$E2E_DIR"; fi
}
trap e2e_cleanup EXIT

e2e_fail() {
    echo "FAIL: $*" >&2
    [ -f "$E2E_DIR/stderr" ] && sed 's/^/controller stderr: /' "$E2E_DIR/stderr" >&2
    exit 1
}

e2e_wait_for() { wait_for "$@"; }

e2e_start_display() {
    start_xvfb "$E2E_DIR" 1280x1024x24 || e2e_fail "Xvfb did not start"
    export SDL_AUDIODRIVER=dummy
}

# The panel window of the controller with process id $1 (default E2E_PID): mapped, 640 × 350
# at --scale=1; SDL may own other windows. Sets E2E_WINDOW.
e2e_find_window() {
    local window
    for window in $(xdotool search --onlyvisible --pid "${1:-$E2E_PID}" 2>/dev/null); do
        if xdotool getwindowgeometry "$window" 2>/dev/null | grep -q 'Geometry: 640x350'; then
            E2E_WINDOW=$window
            return 0
        fi
    done
    return 1
}

# Starts the controller in the test's empty directory; extra arguments go to it.
e2e_start_controller() {
    (cd "$E2E_DIR" && exec "$E2E_BINARY" --scale=1 --trace="$E2E_TRACE" "$@" 2>"$E2E_DIR/stderr") &
    E2E_PID=$!
    e2e_wait_for e2e_find_window || e2e_fail "no controller window"
    xdotool windowfocus --sync "$E2E_WINDOW"
    # The first frame is on screen once the title shows up in the top row.
    e2e_wait_for '[ "$(e2e_pixel 216 8 2>/dev/null)" = AAAAAA ] || [ "$(e2e_pixel 217 8 2>/dev/null)" = AAAAAA ] || [ "$(e2e_pixel 218 8 2>/dev/null)" = AAAAAA ]' ||
        true
}

# Presses keys by name (xdotool); the Shift keys go by keycode, since the names press both.
e2e_key() { xdotool key --delay 30 "$@"; }
e2e_left_shift() { xdotool key 50; }
e2e_right_shift() { xdotool key 62; }

e2e_screenshot() { xwd -silent -id "$E2E_WINDOW" >"$E2E_DIR/$1.xwd"; }
# The RGB hex of a pixel of the window, or of a screenshot when $3 names one.
e2e_pixel() {
    if [ $# -ge 3 ]; then
        convert "xwd:$E2E_DIR/$3.xwd" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
    else
        xwd -silent -id "$E2E_WINDOW" | convert xwd:- -format "%[hex:p{$1,$2}]" info: | cut -c1-6
    fi
}
e2e_expect_pixel() { # x y RRGGBB shot what
    local got
    got=$(e2e_pixel "$1" "$2" "$4")
    [ "$got" = "$3" ] || e2e_fail "$5: pixel ($1, $2) is $got, expected $3"
}

# Waits for the controller to end and checks its exit code.
e2e_expect_exit() {
    local code=0
    e2e_wait_for '! kill -0 "$E2E_PID" 2>/dev/null' 10 || e2e_fail "controller did not end"
    wait "$E2E_PID" || code=$?
    E2E_PID=
    [ "$code" -eq "$1" ] || e2e_fail "exit code $code, expected $1"
}

e2e_last_out() { grep ' out ' "$E2E_TRACE" | tail -n1 | cut -d' ' -f2-; }
