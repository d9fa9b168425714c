#!/usr/bin/env bash
# What a hostile client sends the remote panel's server is answered as HTTP and WebSocket say,
# and holds nothing: every answer has its body, a refusal of a head too long, folded or with
# two Hosts too; requests sent together are answered in turn; a login without Content-Length
# or chunked gets 411; Content-Length beside Transfer-Encoding gets 400 and the connection's
# end, and a request smuggled behind it is never answered; empty continuation frames and
# unasked pongs count against the viewer's rate (close 1008), and a flood of empty pongs
# against it or a bound of bytes; a frame claiming 2^62 bytes, or a header alone, is refused
# at once, a key's header alone within 2.5 s; a page that goes silent while it holds a key has
# the key let go within 3 s of its last word.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_attack_lib.sh"

e2e_start_attacked_panel
cases=(
    "post-root-body|405 closed"
    "foreign-origin|403 closed"
    "no-length|411 closed"
    "chunked|411 closed"
    "smuggle|400 closed"
    "head|405 closed"
    "long-target|414 closed"
    "long-headers|431 closed"
    "folded|400 closed"
    "two-hosts|400 closed"
    "pipelined|200 200 closed"
)
for entry in "${cases[@]}"; do
    case=${entry%%|*}
    said=$(e2e_attack http "$case" 127.0.0.2)
    [ "$said" = "${entry#*|}" ] || e2e_fail "$case: answered '$said', expected '${entry#*|}'"
done

# A thousand empty continuations, or pongs no ping asked for, a second: closed for too many
# messages (a reset may overtake the close frame) long before the 5 s the sender goes on.
for flood in empty-continuations pongs; do
    said=$(e2e_attack ws "$flood" "lamps on" 127.0.0.3)
    case ${said%% *} in 1008 | closed) ;; *) e2e_fail "$flood: $said" ;; esac
    awk -v s="${said#* }" 'BEGIN { exit !(s < 2) }' || e2e_fail "$flood: $said"
done

# A frame that claims 2^62 bytes is refused at its first byte, not read to its end.
said=$(e2e_attack ws huge-length "lamps on" 127.0.0.5)
case ${said%% *} in 1009 | closed) ;; *) e2e_fail "a frame of 2^62 bytes: $said" ;; esac
awk -v s="${said#* }" 'BEGIN { exit !(s < 1) }' || e2e_fail "a frame of 2^62 bytes: $said"

# Empty pongs as fast as they go: more frames, and bytes, than a page sends close the connection.
said=$(e2e_attack ws empty-pongs "lamps on" 127.0.0.8)
case ${said%% *} in 1008 | closed) ;; *) e2e_fail "a flood of empty pongs: $said" ;; esac
awk -v s="${said#* }" 'BEGIN { exit !(s < 1.5) }' || e2e_fail "a flood of empty pongs: $said"

# A header alone holds nothing: one that claims more than a page sends is refused before its
# payload, one whose payload does not come within a few seconds ends its connection.
said=$(e2e_attack ws header-alone "lamps on" 127.0.0.6)
case ${said%% *} in 1009 | closed) ;; *) e2e_fail "a header of 2^62 bytes alone: $said" ;; esac
awk -v s="${said#* }" 'BEGIN { exit !(s < 1) }' || e2e_fail "a header of 2^62 bytes alone: $said"
said=$(e2e_attack ws short-header-alone "lamps on" 127.0.0.7)
case ${said%% *} in 1008 | closed) ;; *) e2e_fail "a key's header alone: $said" ;; esac
awk -v s="${said#* }" 'BEGIN { exit !(s < 2.5) }' || e2e_fail "a key's header alone: $said"

# Power on, flash key q held, then silence on a connection left open.
ATTACK_SILENCE=10 e2e_attack_behind silent.out ws held-silent "lamps on" 127.0.0.4
e2e_wait_for 'grep -q " key 16 down" "$E2E_TRACE"' || e2e_fail "the key did not arrive"
e2e_wait_for 'grep -q " key 16 up" "$E2E_TRACE"' 5 || e2e_fail "the silent page's key was still held 5 s on"
down=$(awk '$2 == "key" && $3 == 16 && $4 == "down" { print $1; exit }' "$E2E_TRACE")
up=$(awk '$2 == "key" && $3 == 16 && $4 == "up" { print $1; exit }' "$E2E_TRACE")
held=$(( (up - down) / 1000 ))
echo "the silent page's key let go after $held ms"
[ "$held" -le 3500 ] || e2e_fail "the silent page's key was let go after $held ms"
[ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "the lamp stayed lit: $(e2e_last_out)"
e2e_stop_attacks

kill -TERM "$E2E_PID"
e2e_expect_exit 0
echo PASS
