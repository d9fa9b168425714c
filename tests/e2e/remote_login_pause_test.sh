#!/usr/bin/env bash
# A wrong-password sender locks no one else out: while one address sends a wrong password
# every 50 ms, the operator's right password from another address is taken at the first try,
# every time; the guesser has its password judged about once a second, no more. An empty
# password is never taken.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_attack_lib.sh"

e2e_start_attacked_panel
e2e_attack_behind guess.out guess 6 127.0.0.2
e2e_wait_for 'grep -q "wrong password" "$E2E_DIR/stderr"' || e2e_fail "the guesses did not arrive"
logins=$(e2e_attack login "lamps on" 4 127.0.0.1)
[ "$logins" = "201 201 201 201" ] || e2e_fail "the operator's logins beside a guesser: $logins"
e2e_wait_for '[ -s "$E2E_DIR/guess.out" ]' 20 || e2e_fail "the guesser did not end"
read -r _ judged _ waited _ other _ seconds <"$E2E_DIR/guess.out"
echo "guesser: $judged judged, $waited told to wait, $other else in $seconds s"
[ "$judged" -le $(( ${seconds%.*} + 1 )) ] || e2e_fail "the guesser had $judged passwords judged in $seconds s"
[ "$waited" -gt 0 ] || e2e_fail "the guesser never waited: $(cat "$E2E_DIR/guess.out")"
# No password at all: refused without a session, whatever the pause.
answer=$(e2e_attack login "" 1 127.0.0.4)
[ "$answer" = 403 ] || e2e_fail "an empty password was answered $answer"
kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
