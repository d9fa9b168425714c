#!/usr/bin/env bash
# A viewer's frames are held to RFC 6455, over HTTP and over TLS: an unmasked frame, reserved
# bits, an unknown opcode, a control frame over 125 bytes and a length with its top bit set
# close the connection at once with 1002; a frame cut short anywhere, before its length byte
# too, is closed with 1008 within 2.5 s, not left to the ping's timeout; a ping is answered
# with its payload, and pings count against the rate as any frame; a viewer quiet for seconds
# stays.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_attack_lib.sh"

frames_held() { # what
    local case said
    for case in unmasked top-bit-length ping-126 reserved-bit opcode-3; do
        said=$(e2e_attack ws "$case" "lamps on" 127.0.0.2)
        [ "${said%% *}" = 1002 ] || e2e_fail "$1, $case: '$said', expected 1002"
        awk -v s="${said#* }" 'BEGIN { exit !(s < 1) }' || e2e_fail "$1, $case: $said"
    done
    for case in first-byte-alone length-cut mask-cut; do
        said=$(e2e_attack ws "$case" "lamps on" 127.0.0.3)
        [ "${said%% *}" = 1008 ] || e2e_fail "$1, $case: '$said', expected 1008"
        awk -v s="${said#* }" 'BEGIN { exit !(s < 2.5) }' || e2e_fail "$1, $case: closed after $said s"
    done
    # Quiet is no fault: a page sends a still-there every 4 s, and a ping is answered.
    said=$(e2e_attack ws quiet "lamps on" 127.0.0.6)
    [ "$said" = open ] || e2e_fail "$1: a quiet viewer was closed: $said"
    said=$(e2e_attack ws ping-echo "lamps on" 127.0.0.4)
    [ "$said" = "pong still here" ] || e2e_fail "$1: a ping answered with '$said'"
    said=$(e2e_attack ws pings "lamps on" 127.0.0.5)
    case ${said%% *} in 1008 | closed) ;; *) e2e_fail "$1, a flood of pings: $said" ;; esac
    awk -v s="${said#* }" 'BEGIN { exit !(s < 2) }' || e2e_fail "$1, a flood of pings: $said"
    echo "$1: held"
}

e2e_start_attacked_panel
frames_held "plain HTTP"
kill -TERM "$E2E_PID"
e2e_expect_exit 0

e2e_start_attacked_panel_tls
frames_held "TLS"
kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
