#!/usr/bin/env bash
# No one without the password keeps the operator from the panel: while an attacker holds 130
# connections that send nothing and 130 that send their headers a byte a second (reopened as
# soon as they are dropped), from one address and then from 59, the operator's page loads
# (its files, the login, the WebSocket to its first message) each time, over HTTP and over
# TLS; headers or a login's body sent a byte at a time are cut off within the deadline.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_attack_lib.sh"

loads_under_attack() { # what attacker-addresses
    e2e_attack_behind hold.out hold 130 130 100 "$2"
    e2e_wait_for 'grep -q holding "$E2E_DIR/hold.out"' 30 || e2e_fail "$1: the attacker did not get its connections"
    local times
    times=$(e2e_attack page "lamps on" 5 127.0.0.1)
    e2e_stop_attacks
    case " $times " in *" fail "* | "  ") e2e_fail "$1, $2: the operator's page loads: $times" ;; esac
    for seconds in $times; do
        awk -v s="$seconds" 'BEGIN { exit !(s < 5) }' || e2e_fail "$1, $2: a page load took $seconds s ($times)"
    done
    echo "$1, $2: page loads $times s"
}

e2e_start_attacked_panel
for addresses in 127.0.0.2 127.0.0.2-60; do loads_under_attack "plain HTTP" "$addresses"; done
for case in slow-headers slow-login; do
    said=$(e2e_attack http "$case" 127.0.0.3)
    seconds=${said#hung up after }
    awk -v s="$seconds" 'BEGIN { exit !(s <= 4) }' || e2e_fail "$case: $said"
done
kill -TERM "$E2E_PID"
e2e_expect_exit 0

e2e_start_attacked_panel_tls
loads_under_attack "TLS" 127.0.0.2
kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
