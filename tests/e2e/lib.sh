# Shared helpers of the end-to-end tests: the real binary under its own Xvfb.
# Source it, then call e2e_start_display and e2e_start_controller.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"

E2E_BINARY=${1:?usage: $0 path/to/glowmasterian}
E2E_DIR=$(mktemp -d -t glowmasterian-e2e.XXXXXX)
E2E_TRACE="$E2E_DIR/trace.log"
E2E_PID=
E2E_WINDOW=

# True when process $1 has ended (gone, or a zombie its parent has not reaped yet).
e2e_gone() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [[ $stat == Z* ]]
}

# Ends the process $1 and waits until it has; one that has not ended within $2 seconds
# (default 5) is killed.
e2e_end_process() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait_for "e2e_gone $1" "${2:-5}" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

e2e_cleanup() {
    e2e_end_process "$E2E_PID"
    e2e_end_process "${XVFB_PID:-}"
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
# at --scale=1 (E2E_GEOMETRY when another scale is asked for); SDL may own other windows.
# Sets E2E_WINDOW.
e2e_find_window() {
    local window
    for window in $(xdotool search --onlyvisible --pid "${1:-$E2E_PID}" 2>/dev/null); do
        if xdotool getwindowgeometry "$window" 2>/dev/null | grep -q "Geometry: ${E2E_GEOMETRY:-640x350}"; then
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
    e2e_wait_first_frame
}

# The first frame is on screen once the title shows up in the top row.
e2e_title_shown() {
    [ "$(e2e_pixel 216 8 2>/dev/null)" = AAAAAA ] || [ "$(e2e_pixel 217 8 2>/dev/null)" = AAAAAA ] || [ "$(e2e_pixel 218 8 2>/dev/null)" = AAAAAA ]
}
e2e_wait_first_frame() { e2e_wait_for e2e_title_shown || true; }

# Presses keys by name (xdotool); the Shift keys go by keycode, since the names press both.
e2e_key() { xdotool key --delay 30 "$@"; }
e2e_left_shift() { xdotool key 50; }
e2e_right_shift() { xdotool key 62; }

e2e_screenshot() { xwd -silent -id "$E2E_WINDOW" >"$E2E_DIR/$1.xwd"; }

# Waits up to $1 seconds (default 10) until the window stands still: two pictures 0.3 s apart
# the same.
e2e_wait_steady() {
    local deadline=$((SECONDS + ${1:-10}))
    xwd -silent -id "$E2E_WINDOW" >"$E2E_DIR/steady-a.xwd"
    while [ "$SECONDS" -le "$deadline" ]; do
        sleep 0.3
        xwd -silent -id "$E2E_WINDOW" >"$E2E_DIR/steady-b.xwd"
        cmp -s "$E2E_DIR/steady-a.xwd" "$E2E_DIR/steady-b.xwd" && return 0
        mv "$E2E_DIR/steady-b.xwd" "$E2E_DIR/steady-a.xwd"
    done
    return 1
}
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
# Each further argument "x y RRGGBB what" is a pixel of screenshot $1, named after $2 when
# it is wrong.
e2e_expect_pixels() { # shot context fact...
    local shot=$1 context=$2 fact x y rgb what
    shift 2
    for fact in "$@"; do
        read -r x y rgb what <<<"$fact"
        e2e_expect_pixel "$x" "$y" "$rgb" "$shot" "$context$what"
    done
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

# A controller started with any trace, working folder, standard error or user; e2e_await_panel
# then finds its window. E2E_AS is a command prefix that runs it as another user.
E2E_WORKDIR=
E2E_STDERR=
E2E_AS=()

# Starts the controller with --scale=1 and the arguments given (no trace unless one is among
# them) in E2E_WORKDIR (default the test's folder); its standard error is appended to
# E2E_STDERR (default $E2E_DIR/stderr, emptied first). Does not wait for anything.
e2e_spawn_controller() {
    local errors=${E2E_STDERR:-$E2E_DIR/stderr}
    [ -n "$E2E_STDERR" ] || : >"$errors"
    (cd "${E2E_WORKDIR:-$E2E_DIR}" && exec "${E2E_AS[@]}" "$E2E_BINARY" --scale=1 "$@" 2>>"$errors") &
    E2E_PID=$!
}

# Waits up to $1 seconds (default 10) for the spawned controller's window and its first frame;
# fails quietly when no window shows.
e2e_await_panel() {
    e2e_wait_for e2e_find_window "${1:-10}" || return 1
    xdotool windowfocus --sync "$E2E_WINDOW"
    e2e_wait_first_frame
}

# Like e2e_expect_exit, within $1 seconds; a controller still running then is killed (a wedged
# one ignores SIGTERM) and the test fails.
e2e_expect_exit_within() {
    local code=0
    if ! e2e_wait_for '! kill -0 "$E2E_PID" 2>/dev/null' "$1"; then
        kill -KILL "$E2E_PID" 2>/dev/null || true
        wait "$E2E_PID" 2>/dev/null || true
        E2E_PID=
        e2e_fail "controller did not end within $1 s"
    fi
    wait "$E2E_PID" || code=$?
    E2E_PID=
    [ "$code" -eq "$2" ] || e2e_fail "exit code $code, expected $2"
}

# Ends a test that cannot run here.
e2e_skip() {
    echo "SKIP: $*" >&2
    exit 77
}

# Makes the unprivileged system user $1 when it is missing and sets E2E_AS to run the
# controller as that user, without the caller's groups. Only root can hand the test's files to
# another user; anyone else skips the test.
e2e_as_user() {
    [ "$(id -u)" -eq 0 ] || e2e_skip "not root: cannot run the controller as another user"
    command -v setpriv >/dev/null || e2e_skip "setpriv is not installed"
    id "$1" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1" 2>/dev/null ||
        id "$1" >/dev/null 2>&1 || e2e_fail "cannot create the system user $1"
    E2E_AS=(setpriv --reuid="$(id -u "$1")" --regid="$(id -g "$1")" --clear-groups)
    # The user runs a copy in the test's folder: the checkout may lie in a folder only root may
    # enter (mktemp -d makes one).
    chmod 755 "$E2E_DIR"
    cp "$E2E_BINARY" "$E2E_DIR/glowmasterian"
    E2E_BINARY=$E2E_DIR/glowmasterian
}

# Writes the settings file $1 with speed $2, calibration $3 and flash length $4 (the colours at
# their defaults) and the checksum line that matches them.
e2e_write_settings() {
    local file=$1 values=("$2" "$3" "$4" 10 10 7 7 10 4 10 10 10 10 10 10 10 10 10) sum=0 value
    for value in "${values[@]}"; do sum=$(( (sum + value) & 0xFFFF )); done
    [ "$sum" -lt 32768 ] || sum=$((sum - 65536))
    {
        printf 'QORZUV%s\r\n 889 \r\n 888 \r\n' "$(e2e_signed_text "$sum")"
        for value in "${values[@]}"; do printf '%s \r\n' "$(e2e_signed_text "$value")"; done
    } >"$file"
}
# A number as the settings file writes it: a sign character (blank or '-'), then the digits.
e2e_signed_text() { if [ "$1" -lt 0 ]; then printf '%s' "$1"; else printf ' %s' "$1"; fi; }

# The default settings file, byte for byte.
e2e_default_settings() {
    printf 'QORZUV 343\r\n 889 \r\n 888 \r\n 100 \r\n 100 \r\n 5 \r\n 10 \r\n 10 \r\n 7 \r\n 7 \r\n 10 \r\n 4 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n'
}
