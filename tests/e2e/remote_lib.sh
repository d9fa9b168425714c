# Helpers of the remote panel's end-to-end tests: the page in Chromium (remote_page.mjs),
# worked from the script. Source it after lib.sh.

E2E_PAGE_PID=
e2e_remote_cleanup() {
    if [ -n "$E2E_PAGE_PID" ]; then
        # The page may have ended already, its coprocess gone with it.
        [ -z "${PAGE[1]:-}" ] || echo quit >&"${PAGE[1]}" 2>/dev/null || true
        kill "$E2E_PAGE_PID" 2>/dev/null || true
    fi
    e2e_cleanup
}
trap e2e_remote_cleanup EXIT

[ -d "${PLAYWRIGHT_DIR:-}/node_modules/playwright-core" ] || e2e_skip "playwright-core is not installed (PLAYWRIGHT_DIR)"

# The port the controller's remote panel took, from its line on standard error.
e2e_remote_port() {
    sed -n 's|.*remote panel: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "${E2E_STDERR:-$E2E_DIR/stderr}" | head -n1
}

# Opens the page at $1 in a browser of its own; $2, where given, is a phone's or a tablet's
# size (WIDTHxHEIGHT@RATIO, remote_page.mjs).
e2e_open_page() {
    coproc PAGE { node "$(dirname "${BASH_SOURCE[0]}")/remote_page.mjs" "$@" 2>"$E2E_DIR/page.log"; }
    E2E_PAGE_PID=$PAGE_PID
    e2e_page connected
}

# One command to the page (remote_page.mjs); fails the test unless it answers ok.
e2e_page() {
    local answer=
    echo "$*" >&"${PAGE[1]}"
    read -r -t 30 answer <&"${PAGE[0]}" || true
    [ "$answer" = ok ] || e2e_fail "page: $* -> ${answer:-no answer} $(tail -n 3 "$E2E_DIR/page.log" 2>/dev/null)"
}

# The first pixel where two raw RGB pictures of 640 × 350 differ, as "(x, y) RRGGBB RRGGBB",
# or nothing when they are the same.
e2e_first_difference() {
    local one two at pixel
    one=$(stat -c %s "$1")
    two=$(stat -c %s "$2")
    if [ "$one" != "$two" ]; then
        echo "pictures of $one and $two bytes"
        return
    fi
    at=$(cmp "$1" "$2" 2>/dev/null | awk '{ print $5 }' | tr -d ,)
    [ -n "$at" ] || return 0
    pixel=$(( (at - 1) / 3 ))
    printf '(%d, %d) %s %s\n' $((pixel % 640)) $((pixel / 640)) \
        "$(od -An -tx1 -j $((pixel * 3)) -N3 "$1" | tr -d ' ')" "$(od -An -tx1 -j $((pixel * 3)) -N3 "$2" | tr -d ' ')"
}

# The window and the page show the same picture: no pixel differs, within a few seconds
# (each shows a present as it can). $1 names the moment for the message.
e2e_views_agree() {
    local tries=0 difference
    while :; do
        xwd -silent -id "$E2E_WINDOW" | convert xwd:- -depth 8 "rgb:$E2E_DIR/window.rgb"
        e2e_page canvas "$E2E_DIR/page.rgb"
        difference=$(e2e_first_difference "$E2E_DIR/window.rgb" "$E2E_DIR/page.rgb")
        [ -z "$difference" ] && return 0
        tries=$((tries + 1))
        [ "$tries" -lt 30 ] || e2e_fail "$1: the page and the window differ at $difference (window, page)"
        sleep 0.1
    done
}

# The window's key sequence wrote $1 to the port; each further "name=writes" argument is
# another way of giving the same sequence and must have written the same. Every key given,
# whichever way, is one down and one up: the trace's key lines come in pairs.
e2e_same_writes_as_window() { # window-writes name=writes...
    local window=$1 way
    shift
    [ -n "$window" ] || e2e_fail "the window's keys wrote nothing to the port"
    for way in "$@"; do
        [ "${way#*=}" = "$window" ] || e2e_fail "${way%%=*} wrote '${way#*=}', window keys '$window'"
    done
    local downs ups
    downs=$(grep -c ' key .* down' "$E2E_TRACE")
    ups=$(grep -c ' key .* up' "$E2E_TRACE")
    [ "$downs" -eq "$ups" ] || e2e_fail "$downs key downs and $ups ups"
}

# The port writes since trace line $1 as one line of bytes, once the key sequence named $2 has
# switched the power off again (its second Enter up) and the panel shows it.
e2e_outs_after_power_off() { # mark what
    local mark=$1
    e2e_wait_for '[ "$(grep -c " key 28 up" <(tail -n +"$((mark + 1))" "$E2E_TRACE"))" -ge 2 ]' ||
        e2e_fail "the $2 sequence did not end with the power off"
    e2e_wait_for '[ "$(e2e_pixel 40 62)" = 00AAAA ]' || e2e_fail "the power did not go off after the $2 sequence"
    sleep 0.3 # the writes that follow the power off
    awk -v from="$mark" 'NR > from && $2 == "out" { print $4 }' "$E2E_TRACE" | xargs
}
