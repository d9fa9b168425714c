#!/usr/bin/env bash
# What the program says at start where a user needs a next step: a bad option is its one line
# and the pointer to --help, exit status 2; a remote panel on every address names the page's
# URL at each address of this machine; a port in use says what to do instead.
source "$(dirname "$0")/lib.sh"

unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy

for arguments in "--frobnicate" "--scale=9" "--lamps=laser" "--remote=http://x" "-q"; do
    code=0
    # shellcheck disable=SC2086 # the arguments are words
    "$E2E_BINARY" $arguments >"$E2E_DIR/stdout" 2>"$E2E_DIR/stderr" || code=$?
    [ "$code" -eq 2 ] || e2e_fail "$arguments: exit status $code, expected 2"
    [ ! -s "$E2E_DIR/stdout" ] || e2e_fail "$arguments: wrote to standard output"
    [ "$(wc -l <"$E2E_DIR/stderr")" -eq 2 ] || e2e_fail "$arguments: said $(wc -l <"$E2E_DIR/stderr") lines: $(head -c 300 "$E2E_DIR/stderr")"
    sed -n 1p "$E2E_DIR/stderr" | grep -q "^glowmasterian: " || e2e_fail "$arguments: first line '$(sed -n 1p "$E2E_DIR/stderr")'"
    [ "$(sed -n 2p "$E2E_DIR/stderr")" = "Try 'glowmasterian --help' for more information." ] ||
        e2e_fail "$arguments: second line '$(sed -n 2p "$E2E_DIR/stderr")'"
done

# Every address: the URL of each IPv4 address of the machine's interfaces that are up.
mkpasswd -m yescrypt "lamps on" >"$E2E_DIR/password"
chmod 600 "$E2E_DIR/password"
e2e_spawn_controller --no-window --lamps=none --remote=0.0.0.0:0 --remote-password-file="$E2E_DIR/password"
e2e_wait_for 'grep -q "remote panel: " "$E2E_DIR/stderr"' || e2e_fail "no remote panel line: $(cat "$E2E_DIR/stderr")"
line=$(grep "remote panel: " "$E2E_DIR/stderr")
port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$line")
[ -n "$port" ] || e2e_fail "no loopback URL in '$line'"
for address in $(ip -o -4 addr show up | awk '{ sub("/.*", "", $4); print $4 }'); do
    grep -qF "http://$address:$port/" <<<"$line" || e2e_fail "no URL for $address in '$line'"
done
kill -TERM "$E2E_PID"
e2e_expect_exit 0

# A port in use: another one, or any free one.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(60)' \
    >"$E2E_DIR/taken" &
holder=$!
trap 'kill $holder 2>/dev/null; e2e_cleanup' EXIT
e2e_wait_for '[ -s "$E2E_DIR/taken" ]' || e2e_fail "no listener to take a port"
code=0
"$E2E_BINARY" --lamps=none --no-window --remote="$(cat "$E2E_DIR/taken")" 2>"$E2E_DIR/stderr" || code=$?
[ "$code" -eq 1 ] || e2e_fail "a port in use: exit status $code"
grep -qF "give another port, or --remote=0 for any free one" "$E2E_DIR/stderr" ||
    e2e_fail "a port in use said '$(cat "$E2E_DIR/stderr")'"
echo PASS
