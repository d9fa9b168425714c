#!/usr/bin/env bash
# A remote panel that cannot be served as asked ends the program before any window opens,
# with one line on standard error saying why and exit status 1: the port in use, a network
# address without a password file, an address not of this machine, a certificate that is none
# or is not there, a key under a pass-phrase (never asked for), a password file others may
# write or another user owns, one with a hash no password matches, a NUL byte or the hash of
# the empty password.
source "$(dirname "$0")/lib.sh"

unset DISPLAY WAYLAND_DISPLAY # nothing may get as far as the window
mkpasswd -m yescrypt "lamps on" >"$E2E_DIR/password"
chmod 600 "$E2E_DIR/password"
cp "$E2E_DIR/password" "$E2E_DIR/writable"
chmod 666 "$E2E_DIR/writable"
echo "not a certificate" >"$E2E_DIR/cert.pem"
# Password files no password can match, or that would open the panel to anyone.
hash=$(cat "$E2E_DIR/password")
printf '$6$\n' >"$E2E_DIR/method-only"
printf '%s\n' "${hash%\$*}" >"$E2E_DIR/salt-only"
{ printf '%s' "$hash"; printf '\0junk\n'; } >"$E2E_DIR/nul"
mkpasswd -m yescrypt "" >"$E2E_DIR/empty" </dev/null
cp "$E2E_DIR/password" "$E2E_DIR/foreign"
chmod 600 "$E2E_DIR/method-only" "$E2E_DIR/salt-only" "$E2E_DIR/nul" "$E2E_DIR/empty" "$E2E_DIR/foreign"
foreign_owner=
if [ "$(id -u)" = 0 ]; then
    chown nobody "$E2E_DIR/foreign"
    foreign_owner="--remote=0.0.0.0:0 --remote-password-file=$E2E_DIR/foreign|belongs to nobody, who could set a password of their own"
fi
# TLS keys: one under a pass-phrase, and files that are not there.
openssl req -x509 -newkey rsa:2048 -passout pass:secret -subj /CN=127.0.0.1 -days 2 \
    -keyout "$E2E_DIR/locked.pem" -out "$E2E_DIR/real-cert.pem" 2>/dev/null
# A port that is taken: a listener of our own on the loopback.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(60)' \
    >"$E2E_DIR/taken" &
holder=$!
trap 'kill $holder 2>/dev/null; e2e_cleanup' EXIT
e2e_wait_for '[ -s "$E2E_DIR/taken" ]' || e2e_fail "no listener to take a port"
taken=$(cat "$E2E_DIR/taken")

cases=(
    "--remote=$taken|cannot listen on 127.0.0.1:$taken for the remote panel: Address already in use"
    "--remote=0.0.0.0:0|--remote=0.0.0.0:0 would let anyone on the network work the lamps: give --remote-password-file=FILE"
    "--remote=192.0.2.1:0 --remote-password-file=$E2E_DIR/password|cannot listen on 192.0.2.1:0 for the remote panel: Cannot assign requested address"
    "--remote=lamps.example:0 --remote-password-file=$E2E_DIR/password|cannot listen on lamps.example:0 for the remote panel: lamps.example is not an IPv4 or IPv6 address"
    "--remote=0 --remote-tls=$E2E_DIR/cert.pem,$E2E_DIR/cert.pem|cannot use the certificate $E2E_DIR/cert.pem: "
    "--remote=0.0.0.0:0 --remote-password-file=$E2E_DIR/writable|may be written by others than its owner"
    "--remote=0 --remote-password-file=$E2E_DIR/missing|cannot open the password file $E2E_DIR/missing: No such file or directory"
    "--remote=0 --remote-password-file=$E2E_DIR/method-only|holds an incomplete hash that no password matches"
    "--remote=0 --remote-password-file=$E2E_DIR/salt-only|holds an incomplete hash that no password matches"
    "--remote=0 --remote-password-file=$E2E_DIR/nul|holds a NUL byte"
    "--remote=0 --remote-password-file=$E2E_DIR/empty|holds the hash of the empty password"
    ${foreign_owner:+"$foreign_owner"}
    "--remote=0 --remote-tls=$E2E_DIR/real-cert.pem,$E2E_DIR/locked.pem|openssl pkey -in $E2E_DIR/locked.pem -out PLAIN"
    "--remote=0 --remote-tls=$E2E_DIR/no-cert.pem,$E2E_DIR/locked.pem|cannot read the certificate $E2E_DIR/no-cert.pem: No such file or directory"
    "--remote=0 --remote-tls=$E2E_DIR/real-cert.pem,$E2E_DIR/no-key.pem|cannot read the key $E2E_DIR/no-key.pem: No such file or directory"
)
for entry in "${cases[@]}"; do
    arguments=${entry%%|*}
    said=${entry#*|}
    code=0
    # shellcheck disable=SC2086 # the arguments are words
    # Standard input a terminal of its own would be asked for a pass-phrase; none may be.
    "$E2E_BINARY" --lamps=none $arguments 2>"$E2E_DIR/stderr" </dev/null || code=$?
    [ "$code" -eq 1 ] || e2e_fail "$arguments: exit status $code, expected 1"
    [ "$(wc -l <"$E2E_DIR/stderr")" -eq 1 ] || e2e_fail "$arguments: more than one line: $(cat "$E2E_DIR/stderr")"
    grep -q "^glowmasterian: " "$E2E_DIR/stderr" && grep -qF -- "$said" "$E2E_DIR/stderr" ||
        e2e_fail "$arguments: said '$(cat "$E2E_DIR/stderr")'"
done
echo PASS
