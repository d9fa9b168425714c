# Helpers of the remote panel's tests against a hostile network: the real program without a
# window, its panel on the loopback with a password, and remote_attack.py against it (the
# attacker from other loopback addresses than the operator's 127.0.0.1). Source it after lib.sh.

E2E_ATTACK="$(dirname "${BASH_SOURCE[0]}")/remote_attack.py"
E2E_PORT=
E2E_ATTACKERS=()

e2e_attack_cleanup() {
    local attacker
    for attacker in "${E2E_ATTACKERS[@]}"; do kill "$attacker" 2>/dev/null || true; done
    e2e_cleanup
}
trap e2e_attack_cleanup EXIT

# Starts the program with --no-window, the panel on any free loopback port with the password
# "lamps on", the lamps traced; further arguments go to it. Sets E2E_PORT.
e2e_start_attacked_panel() {
    unset DISPLAY WAYLAND_DISPLAY
    export SDL_AUDIODRIVER=dummy
    mkpasswd -m yescrypt "lamps on" >"$E2E_DIR/password"
    chmod 600 "$E2E_DIR/password"
    e2e_spawn_controller --no-window --lamps=none --remote=0 --remote-password-file="$E2E_DIR/password" \
        --trace="$E2E_TRACE" "$@"
    e2e_wait_for 'grep -q "remote panel: https\?://" "$E2E_DIR/stderr"' || e2e_fail "no remote panel line on standard error"
    E2E_PORT=$(sed -n 's|.*remote panel: https\?://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$E2E_DIR/stderr" | head -n1)
    [ -n "$E2E_PORT" ] || e2e_fail "no port in $(cat "$E2E_DIR/stderr")"
}

# The same over TLS, with a certificate of its own; remote_attack.py then speaks TLS.
e2e_start_attacked_panel_tls() {
    openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 2 \
        -keyout "$E2E_DIR/key.pem" -out "$E2E_DIR/cert.pem" 2>/dev/null
    chmod 600 "$E2E_DIR/key.pem"
    e2e_start_attacked_panel --remote-tls="$E2E_DIR/cert.pem,$E2E_DIR/key.pem" "$@"
    export ATTACK_TLS=1
}

# remote_attack.py against the panel; its line on standard output.
e2e_attack() { timeout 120 /usr/bin/python3 "$E2E_ATTACK" "$E2E_PORT" "$@"; }

# The same in the background until e2e_stop_attacks (or the test's end); output in $E2E_DIR/$1.
e2e_attack_behind() {
    local out=$1
    shift
    timeout 120 /usr/bin/python3 "$E2E_ATTACK" "$E2E_PORT" "$@" >"$E2E_DIR/$out" 2>&1 &
    E2E_ATTACKERS+=($!)
}
e2e_stop_attacks() {
    local attacker
    for attacker in "${E2E_ATTACKERS[@]}"; do
        kill "$attacker" 2>/dev/null || true
        wait "$attacker" 2>/dev/null || true
    done
    E2E_ATTACKERS=()
}
