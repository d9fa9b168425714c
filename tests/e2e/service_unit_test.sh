#!/usr/bin/env bash
# The systemd unit of the package: systemd-analyze verifies it (with this build's binary in
# its ExecStart), and its ExecStart line, with the options of /etc/default/glowmasterian,
# runs the controller as a user of its own with no display: the page on every address, the
# settings and the sessions' key (mode 0600) in the state directory. A viewer's session holds
# across a restart of the program and is refused once the password file is new; a power-off
# from the page ends the program with status 0, which Restart=always starts again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_lib.sh"

command -v systemd-analyze >/dev/null || e2e_skip "systemd-analyze is not installed (Debian's systemd)"
packaging=$(cd "$(dirname "$0")/../../packaging" && pwd)
unit=$packaging/glowmasterian.service
e2e_as_user glowmasterian-e2e
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy

# What a service needs: its user and groups, its options, its state, and a restart.
for line in "User=glowmasterian" "SupplementaryGroups=lp audio" "EnvironmentFile=-/etc/default/glowmasterian" \
            "Restart=always" "StateDirectory=glowmasterian" "WantedBy=multi-user.target"; do
    grep -qx -- "$line" "$unit" || e2e_fail "the unit has no line $line"
done
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[[ $exec_start == /usr/bin/glowmasterian\ * ]] || e2e_fail "ExecStart runs '$exec_start'"
sed "s|^ExecStart=/usr/bin/glowmasterian |ExecStart=$E2E_BINARY |" "$unit" >"$E2E_DIR/glowmasterian.service"
systemd-analyze verify "$E2E_DIR/glowmasterian.service" >"$E2E_DIR/verify" 2>&1 ||
    e2e_fail "systemd-analyze verify: $(cat "$E2E_DIR/verify")"
[ ! -s "$E2E_DIR/verify" ] || e2e_fail "systemd-analyze verify warns: $(cat "$E2E_DIR/verify")"

# Its user, in the groups of the parallel ports and the sound.
grep -qx "m glowmasterian lp" "$packaging/glowmasterian.sysusers" && grep -qx "m glowmasterian audio" "$packaging/glowmasterian.sysusers" ||
    e2e_fail "the service's user is not in groups lp and audio"
systemd-sysusers --dry-run "$packaging/glowmasterian.sysusers" >"$E2E_DIR/sysusers" 2>&1 ||
    e2e_fail "systemd-sysusers: $(cat "$E2E_DIR/sysusers")"
! grep -qi "ignoring\|invalid" "$E2E_DIR/sysusers" || e2e_fail "systemd-sysusers: $(cat "$E2E_DIR/sysusers")"

# The ExecStart line as systemd runs it: $GLOWMASTERIAN_OPTIONS from the options file, split
# at blanks. The test's own folder stands for /etc/glowmasterian and the state directory, a
# free port for 8080, the same at each start, as the page comes back to it.
# shellcheck source=/dev/null
GLOWMASTERIAN_OPTIONS=$(. "$packaging/glowmasterian.default" && echo "$GLOWMASTERIAN_OPTIONS")
state=$E2E_DIR/state
mkdir -m 700 "$state"
mkpasswd -m yescrypt "lamps on" >"$E2E_DIR/remote-password"
chmod 600 "$E2E_DIR/remote-password"
chown glowmasterian-e2e "$state" "$E2E_DIR/remote-password"
line=${exec_start//\$GLOWMASTERIAN_OPTIONS/$GLOWMASTERIAN_OPTIONS}
line=${line//\/usr\/bin\/glowmasterian/$E2E_BINARY}
line=${line//\/var\/lib\/glowmasterian/$state}
line=${line//\/etc\/glowmasterian\/remote-password/$E2E_DIR/remote-password}
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
line=${line//:8080/:$free_port}
read -r -a command <<<"$line"
start_service() {
    : >"$E2E_DIR/stderr"
    (cd "$state" && exec "${E2E_AS[@]}" "${command[@]}" 2>>"$E2E_DIR/stderr") &
    E2E_PID=$!
    e2e_wait_for 'grep -q "remote panel: http" "$E2E_DIR/stderr"' || e2e_fail "no remote panel line"
    port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$E2E_DIR/stderr" | head -n1)
    [ -n "$port" ] || e2e_fail "no loopback address in: $(cat "$E2E_DIR/stderr")"
}
session_answer() { curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $1" "http://127.0.0.1:$port/session"; }

start_service
token=$(curl -s -X POST --data-binary "lamps on" "http://127.0.0.1:$port/session")
[ "${#token}" -gt 60 ] || e2e_fail "no session for the right password: '$token'"
[ "$(session_answer "$token")" = 200 ] || e2e_fail "the new session is not valid"
e2e_wait_for '[ -f "$state/ZUV.DAT" ]' || e2e_fail "no settings file in the state directory"
[ "$(stat -c '%a %U' "$state/remote-session-key")" = "600 glowmasterian-e2e" ] ||
    e2e_fail "the sessions' key is $(stat -c '%a %U' "$state/remote-session-key" 2>&1)"
kill -TERM "$E2E_PID"
e2e_expect_exit 0

# Restarted, as Restart=always does: the session holds.
start_service
[ "$(session_answer "$token")" = 200 ] || e2e_fail "the session did not outlive the restart"
# A power-off from the page ends the program with status 0: the power on, off, another key.
E2E_PAGE_PASSWORD="lamps on" e2e_open_page "http://127.0.0.1:$port/"
e2e_page view panel
e2e_page tap 30 55
e2e_page tap 30 55
e2e_page tap 114 160
e2e_expect_exit 0
# Started again, the page comes back by itself, with no password asked.
start_service
e2e_page connected
kill -TERM "$E2E_PID"
e2e_expect_exit 0

# A new password file ends every session.
mkpasswd -m yescrypt "lamps on" >"$E2E_DIR/remote-password"
start_service
[ "$(session_answer "$token")" = 401 ] || e2e_fail "a session outlived its password file: $(session_answer "$token")"
kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
