# A private sound server for the sound tests and benchmarks: Debian's pulseaudio as an
# ordinary per-user daemon with no sound card, one null sink "show" and its monitor as the
# default source, so what is played into the sink is what a capture of the default device
# hears. It loads nothing but those two modules, reads no configuration, and its socket sits
# in a private folder that PULSE_SERVER names for the clients. Run by root it runs as the
# unprivileged system user glowmasterian-pulse (made when missing), as a user's own daemon
# would. Source it after scripts/xvfb-lib.sh (for wait_for); pulse_stop ends it by its id.

PULSE_USER=glowmasterian-pulse
PULSE_DIR=
PULSE_PID=
PULSE_PROBLEM=
PULSE_AS=() # the command prefix that runs the server as PULSE_USER

# Starts the server and waits until it answers. Returns 1 with the reason in PULSE_PROBLEM
# when it cannot run here.
pulse_start() {
    local tool
    for tool in pulseaudio pactl paplay; do
        command -v "$tool" >/dev/null || { PULSE_PROBLEM="$tool is not installed"; return 1; }
    done
    PULSE_DIR=$(mktemp -d -t glowmasterian-pulse.XXXXXX)
    mkdir -m 700 "$PULSE_DIR/run" "$PULSE_DIR/home"
    PULSE_AS=()
    # pulseaudio is not meant to run as root outside --system mode (a system-wide set-up); as a
    # user's own daemon it runs as a user.
    if [ "$(id -u)" -eq 0 ]; then
        id "$PULSE_USER" >/dev/null 2>&1 ||
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
                "$PULSE_USER" 2>/dev/null || id "$PULSE_USER" >/dev/null 2>&1 ||
            { PULSE_PROBLEM="cannot create the system user $PULSE_USER"; return 1; }
        chown -R "$PULSE_USER:$(id -g "$PULSE_USER")" "$PULSE_DIR"
        PULSE_AS=(setpriv --reuid="$PULSE_USER" --regid="$(id -g "$PULSE_USER")" --clear-groups --)
    fi
    export PULSE_SERVER="unix:$PULSE_DIR/run/native"
    pulse_launch
}

# Starts the server again on the same socket after pulse_kill, as a restarted sound server.
pulse_restart() { pulse_launch; }

# Ends the server and keeps its folder for pulse_restart.
pulse_kill() {
    if [ -n "$PULSE_PID" ]; then
        kill "$PULSE_PID" 2>/dev/null || true
        wait "$PULSE_PID" 2>/dev/null || true
    fi
    PULSE_PID=
}

pulse_launch() {
    # A clean environment: no display, no session bus, no sound card of the machine; only the
    # test run's mark, by which test.sh finds a server left running.
    env -i PATH="$PATH" HOME="$PULSE_DIR/home" XDG_RUNTIME_DIR="$PULSE_DIR/run" \
        GLOWMASTERIAN_TEST_RUN="${GLOWMASTERIAN_TEST_RUN:-}" "${PULSE_AS[@]}" \
        pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=false \
        --log-target=stderr \
        -L "module-null-sink sink_name=show sink_properties=device.description=Show" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_DIR/run/native" \
        >>"$PULSE_DIR/log" 2>&1 &
    PULSE_PID=$!
    if ! wait_for 'pactl info >/dev/null 2>&1' 10; then
        PULSE_PROBLEM="pulseaudio did not start: $(grep '^E:' "$PULSE_DIR/log" | tail -n 3 | xargs)"
        pulse_stop
        return 1
    fi
    pactl set-default-sink show && pactl set-default-source show.monitor ||
        { PULSE_PROBLEM="pactl cannot set the default sink and source"; pulse_stop; return 1; }
}

# Ends the server and removes its folder. Safe to call twice.
pulse_stop() {
    pulse_kill
    [ -n "$PULSE_DIR" ] && rm -rf "$PULSE_DIR"
    PULSE_DIR=
}

# A click track: $2 clicks of 5 ms of 2 kHz, 0.5 s apart (120 BPM), the first 0.25 s in, as a
# 48 kHz mono WAV file $1.
pulse_click_track() {
    sox -q -n -r 48000 -b 16 -c 1 "$1" synth 0.005 sine 2000 fade q 0 0.005 0.0045 vol 0.5 \
        pad 0 0.495 repeat "$(($2 - 1))" pad 0.25 0
}

# The RMS amplitude of the WAV file $1 from $2 seconds for $3 seconds.
pulse_rms() { sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }

# The click track of pulse_click_track under steady white noise 20 dB below the clicks (their
# RMS over their 5 ms), as $1.
pulse_noisy_click_track() {
    local clicks="$1.clicks.wav" noise="$1.noise.wav" click_rms noise_rms
    pulse_click_track "$clicks" "$2"
    sox -q -n -r 48000 -b 16 -c 1 "$noise" synth "$(sox --i -D "$clicks")" whitenoise vol 0.5
    click_rms=$(pulse_rms "$clicks" 0.25 0.005)
    noise_rms=$(pulse_rms "$noise" 0 10)
    sox -q -m -v 1 "$clicks" -v "$(awk -v c="$click_rms" -v n="$noise_rms" 'BEGIN { print c / 10 / n }')" \
        "$noise" "$1"
    rm -f "$clicks" "$noise"
}

# A kick-drum track in place of the clicks, as $1: $2 kicks 0.5 s apart, the first 0.25 s in,
# each a sine falling from 135 to 45 Hz with a 2 ms rise and a 200 ms fade, nearly all of it
# under 150 Hz.
pulse_kick_track() {
    sox -q -n -r 48000 -b 16 -c 1 "$1" synth 0.2 sine 135:45 fade h 0.002 0.2 0.19 vol 0.8 \
        pad 0 0.3 repeat "$(($2 - 1))" pad 0.25 0
}
