# Helpers of the OLA end-to-end tests; source it after lib.sh.
#
# olad runs only inside a network namespace of the test's own with nothing but loopback up, so
# its network plugins (Art-Net, E1.31, ...) cannot talk on the machine's real interfaces. It
# runs as an unprivileged system user (olad refuses root), with a fresh config directory and
# without its web server. The controller and the OLA clients of the test run in the same
# namespace; Xvfb stays outside and is reached through its unix socket in /tmp/.X11-unix.
# Everything is stopped by its process id at the end, also on failure. Without root or
# passwordless sudo no namespace can be made, and the test exits 77 (skipped).

OLA_FRAMES=${E2E_OLA_FRAMES:-}
# The name holds the test run's mark, by which test.sh finds a namespace left behind.
OLA_NAMESPACE=glowmasterian-e2e-${GLOWMASTERIAN_TEST_RUN:-solo}-$$
OLA_USER=glowmasterian-olad
OLA_ROOT=()           # what gives root: nothing, or sudo -n
OLA_NAMESPACE_MADE=0
OLA_CONFIGS=()        # olad's config directories
OLA_PIDS=()           # processes started in the namespace, by their own ids
OLA_OLAD_PID=
OLA_OLAD_JOB=         # the shell's child that became olad (sudo's, when sudo forks)
OLA_CONTROLLER_PID=

ola_skip() {
    echo "SKIP: $*" >&2
    exit 77
}

ola_cleanup() {
    local code=$?
    [ -n "$E2E_PID" ] && kill "$E2E_PID" 2>/dev/null || true
    local pid
    for pid in "${OLA_PIDS[@]}"; do
        "${OLA_ROOT[@]}" kill "$pid" 2>/dev/null || true
    done
    if [ "$OLA_NAMESPACE_MADE" = 1 ]; then
        # Every process of the namespace is ours and was asked to stop above; one that has
        # not within two seconds is killed.
        e2e_wait_for '[ -z "$("${OLA_ROOT[@]}" ip netns pids "$OLA_NAMESPACE" 2>/dev/null)" ]' 2 || true
        for pid in $("${OLA_ROOT[@]}" ip netns pids "$OLA_NAMESPACE" 2>/dev/null); do
            "${OLA_ROOT[@]}" kill -9 "$pid" 2>/dev/null || true
        done
        "${OLA_ROOT[@]}" ip netns delete "$OLA_NAMESPACE" 2>/dev/null || true
    fi
    local dir
    for dir in "${OLA_CONFIGS[@]}"; do "${OLA_ROOT[@]}" rm -rf "$dir"; done
    e2e_cleanup
    exit "$code"
}
trap ola_cleanup EXIT

ola_in_namespace() { "${OLA_ROOT[@]}" ip netns exec "$OLA_NAMESPACE" "$@"; }

# Makes the namespace and the system user, or skips the test when that cannot be done here.
ola_require() {
    [ -n "$OLA_FRAMES" ] || ola_skip "this build has no OLA (libola not found)"
    local tool
    for tool in ip setpriv olad ola_patch ola_dev_info ola_recorder; do
        command -v "$tool" >/dev/null || ola_skip "$tool is not installed"
    done
    if [ "$(id -u)" -ne 0 ]; then
        sudo -n true 2>/dev/null || ola_skip "not root and no passwordless sudo: no network namespace"
        OLA_ROOT=(sudo -n)
    fi
    "${OLA_ROOT[@]}" ip netns add "$OLA_NAMESPACE" 2>"$E2E_DIR/netns.log" ||
        ola_skip "cannot create a network namespace: $(cat "$E2E_DIR/netns.log")"
    OLA_NAMESPACE_MADE=1
    ola_in_namespace ip link set lo up
    local links
    links=$(ola_in_namespace ip -o link show | awk -F': ' '{ print $2 }' | xargs)
    [ "$links" = lo ] || e2e_fail "the namespace has more than loopback: $links"
    id "$OLA_USER" >/dev/null 2>&1 ||
        "${OLA_ROOT[@]}" useradd --system --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$OLA_USER" 2>/dev/null ||
        id "$OLA_USER" >/dev/null 2>&1 || e2e_fail "cannot create the system user $OLA_USER"
}

# Starts "$@" in the namespace in the background, its output in $2's file; sets OLA_PID to the
# process's own id (through a pid file: sudo forks) and OLA_JOB to the shell's child.
ola_spawn() {
    local name=$1 log=$2
    shift 2
    local pidfile="$E2E_DIR/$name.pid"
    rm -f "$pidfile"
    ola_in_namespace sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@" >"$log" 2>&1 &
    OLA_JOB=$!
    e2e_wait_for "[ -s '$pidfile' ]" 5 || e2e_fail "$name did not start"
    OLA_PID=$(cat "$pidfile")
    OLA_PIDS+=("$OLA_PID")
}

# Ends a process started by ola_spawn, by its id, and waits for its job.
ola_stop() { # pid job [signal]
    "${OLA_ROOT[@]}" kill "-${3:-TERM}" "$1" 2>/dev/null || true
    wait "$2" 2>/dev/null || true
}

ola_answers() { ola_in_namespace bash -c 'exec 3<>/dev/tcp/127.0.0.1/9010' 2>/dev/null; }

# Starts olad with a fresh config directory and patches the dummy device's output port to
# universe 1. With "again", olad starts once more on the last config directory, which holds
# that patch since the last olad ended: universe 1 is patched from olad's start, so a client
# that reconnects at once cannot send into a universe that olad then drops as unused.
ola_start_olad() {
    local config
    if [ "${1:-}" = again ] && [ ${#OLA_CONFIGS[@]} -gt 0 ]; then
        config=${OLA_CONFIGS[-1]}
    else
        config=$(mktemp -d -t glowmasterian-olad.XXXXXX)
        OLA_CONFIGS+=("$config")
    fi
    "${OLA_ROOT[@]}" chown "$OLA_USER" "$config"
    ola_spawn olad "$E2E_DIR/olad.log" setpriv --reuid="$OLA_USER" --regid="$(id -g "$OLA_USER")" \
        --clear-groups olad --no-http --no-register-with-dns-sd --config-dir "$config"
    OLA_OLAD_PID=$OLA_PID
    OLA_OLAD_JOB=$OLA_JOB
    e2e_wait_for ola_answers 15 || e2e_fail "olad does not answer on 127.0.0.1:9010"
    local device=
    e2e_wait_for 'device=$(ola_in_namespace ola_dev_info 2>/dev/null | awk "/Dummy Device/ { sub(\":\", \"\", \$2); print \$2; exit }"); [ -n "$device" ]' 10 ||
        e2e_fail "olad has no dummy device"
    ola_in_namespace ola_patch --device "$device" --port 0 --universe 1 ||
        e2e_fail "cannot patch the dummy port to universe 1"
}

ola_stop_olad() {
    ola_stop "$OLA_OLAD_PID" "$OLA_OLAD_JOB"
    OLA_OLAD_PID=
}

# Follows universe 1 and the trace with ola_frames; its lines go to $1.
ola_watch_frames() {
    touch "$E2E_TRACE"
    ola_spawn frames "$1" "$OLA_FRAMES" 1 "$E2E_TRACE"
    OLA_WATCH_PID=$OLA_PID
    OLA_WATCH_JOB=$OLA_JOB
    e2e_wait_for "grep -q '^fetch' '$1'" 10 || e2e_fail "ola_frames did not start: $(cat "$1")"
}

# Starts the controller in the namespace, as e2e_start_controller does outside it.
ola_start_controller() {
    local pidfile="$E2E_DIR/controller.pid"
    rm -f "$pidfile"
    (cd "$E2E_DIR" && exec "${OLA_ROOT[@]}" ip netns exec "$OLA_NAMESPACE" \
        sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" \
        env DISPLAY="$DISPLAY" SDL_AUDIODRIVER=dummy \
        "$E2E_BINARY" --scale=1 --trace="$E2E_TRACE" "$@" 2>"$E2E_DIR/stderr") &
    E2E_PID=$!
    e2e_wait_for "[ -s '$pidfile' ]" 5 || e2e_fail "the controller did not start"
    OLA_CONTROLLER_PID=$(cat "$pidfile")
    e2e_wait_for 'e2e_find_window "$OLA_CONTROLLER_PID"' ||
        e2e_fail "no controller window"
    xdotool windowfocus --sync "$E2E_WINDOW"
}

ola_out_count() { grep -c ' out ' "$E2E_TRACE" 2>/dev/null || true; }
# Waits until the trace holds $1 port writes and the last one wrote $2.
ola_wait_outs() {
    e2e_wait_for "[ \"\$(ola_out_count)\" -ge $1 ] && [ \"\$(e2e_last_out)\" = 'out 888 $2' ]" 5 ||
        e2e_fail "expected write $1 to be $2; the trace has $(ola_out_count), the last '$(e2e_last_out)'"
}

# The slots 1-8 of a lamp byte, as ola_frames prints them.
ola_slots_of() {
    local byte=$1 bit slots=
    for bit in 0 1 2 3 4 5 6 7; do
        slots+=$(( (byte >> bit) & 1 ? 255 : 0 ))
        [ "$bit" = 7 ] || slots+=,
    done
    echo "$slots"
}
