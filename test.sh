#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test, end-to-end ones included.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/ensure-packages.sh" cmake g++ make pkg-config libsdl2-dev libx11-dev console-data \
    googletest libgtest-dev xvfb xdotool x11-apps x11-xserver-utils imagemagick libaubio-dev libpulse-dev python3 \
    pulseaudio pulseaudio-utils sox
# The remote panel: libwebsockets with OpenSSL, libxcrypt for the password hash, mkpasswd (whois)
# for the tests' password files, openssl for their certificates, Debian's Chromium for the
# page's browser tests, driven by playwright-core from npm (tests/platform/remote/package.json) on the
# machine's Node.js.
"$root/scripts/ensure-packages.sh" libwebsockets-dev libssl-dev libcrypt-dev whois openssl chromium iproute2 curl
# systemd-analyze, for the check of the service unit.
"$root/scripts/ensure-packages.sh" systemd
if ! command -v npm >/dev/null; then "$root/scripts/ensure-packages.sh" nodejs npm; fi
# MIDI through RtMidi; the MIDI tests run a JACK server of their own (jackd2's dummy driver).
"$root/scripts/ensure-packages.sh" librtmidi-dev libjack-jackd2-dev jackd2
# Ableton Link for --line=link: headers only (with asio), a build dependency; its test runs a
# peer of its own in a second network namespace (iproute2).
"$root/scripts/ensure-packages.sh" ableton-link-dev iproute2
# Sound to light's test material: recorded drum kits arranged into songs by Debian's python3 with
# numpy, speech from espeak-ng, and General MIDI songs written with mido and rendered by
# fluidsynth with Debian's GM soundfont.
"$root/scripts/ensure-packages.sh" hydrogen-drumkits python3-numpy espeak-ng python3-mido fluidsynth fluid-soundfont-gm
# OLA for the DMX lamp interface and its tests. Debian's ola starts olad from its install
# script (and at boot) outside any network namespace, its network plugins on the machine's
# interfaces: a policy-rc.d that says no keeps the install from starting it, and the boot-time
# service is left disabled. The tests run olad only in a namespace of their own (iproute2).
if ! dpkg-query -W -f='${Status}' ola 2>/dev/null | grep -q "install ok installed"; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    policy=
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        policy=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
        "${as_root[@]}" chmod 755 "$policy"
    fi
    status=0
    "$root/scripts/ensure-packages.sh" ola || status=$?
    [ -z "$policy" ] || "${as_root[@]}" rm -f "$policy"
    [ "$status" -eq 0 ] || exit "$status"
    "${as_root[@]}" update-rc.d olad disable >/dev/null 2>&1 || true
fi
"$root/scripts/ensure-packages.sh" libola-dev iproute2

# As many jobs as the machine really gives: nproc held to the cgroup's CPU quota.
jobs=$("$root/scripts/cpu-count")
# Whatever the tests start carries this run's mark, and their temporary folders lie in one of the
# run's own; at the end, passed or failed, whatever is left of them fails the run by name.
export GLOWMASTERIAN_TEST_RUN=$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
TMPDIR=$(mktemp -d /tmp/glowmasterian-test-"$GLOWMASTERIAN_TEST_RUN".XXXXXX)
export TMPDIR
# The system users some tests run servers as must reach their own folders in it.
chmod 711 "$TMPDIR"
"$root/scripts/leftovers" begin "$root/build/leftovers"
finish() {
    local code=$?
    cd "$root"
    "$root/scripts/leftovers" check "$root/build/leftovers" || code=1
    exit "$code"
}
trap finish EXIT

# Optimised, but with the assertions on.
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DGLOWMASTERIAN_WERROR=ON >/dev/null
cmake --build "$root/build/test" -j"$jobs"
# Includes go only down the floors and never in a circle, read from this build's dependency files.
python3 "$root/scripts/check-layers" "$root/build/test"
cd "$root/build/test"
ctest --output-on-failure -j"$jobs" "$@"

# The unit, soak and remote panel tests once more under AddressSanitizer and UBSan; any report fails them.
cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DGLOWMASTERIAN_SANITIZE=ON -DGLOWMASTERIAN_WERROR=ON >/dev/null
cmake --build "$root/build/sanitize" -j"$jobs" --target unit_tests soak_tests remote_tests panel_server
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/build/sanitize/tests/unit_tests" --gtest_brief=1
"$root/build/sanitize/tests/soak_tests" --gtest_brief=1
"$root/build/sanitize/tests/platform/remote/remote_tests" --gtest_brief=1
# The remote panel's server under the sanitizers, in the browser with every bad message.
PLAYWRIGHT_DIR="$root/build/test/tests/platform/remote/node" node "$root/tests/platform/remote/page_test.mjs" \
    "$root/build/sanitize/tests/platform/remote/panel_server"

# The settings reader, the remote panel's message parser and its request and frame readers,
# and the MIDI map reader under libFuzzer for half a minute each, from a copy of their seeds;
# any finding fails, and its input is kept in build/fuzz/run/NAME/findings.
"$root/scripts/ensure-packages.sh" clang-14 libclang-rt-14-dev
cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DGLOWMASTERIAN_TESTS=OFF -DGLOWMASTERIAN_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs" --target settings_fuzz remote_messages_fuzz remote_wire_fuzz midi_map_fuzz
run_fuzzer() { # name seeds-folder [libFuzzer options...]
    local name=$1 seeds=$2 run="$root/build/fuzz/run/$1"
    shift 2
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/findings" "$run/tmp"
    cp "$seeds"/* "$run/corpus/"
    if ! TMPDIR="$run/tmp" "$root/build/fuzz/fuzz/$name" -max_total_time=30 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$run/findings/" "$@" "$run/corpus" >"$run/fuzz.log" 2>&1; then
        tail -n 60 "$run/fuzz.log"
        echo "$name: a finding, kept in $run/findings" >&2
        exit 1
    fi
    echo "$name: $(grep -E '^Done' "$run/fuzz.log"), nothing found"
}
run_fuzzer settings_fuzz "$root/fuzz/seeds" -dict="$root/fuzz/settings.dict"
run_fuzzer remote_messages_fuzz "$root/fuzz/remote_seeds"
run_fuzzer remote_wire_fuzz "$root/fuzz/remote_wire_seeds"
run_fuzzer midi_map_fuzz "$root/fuzz/midi_map_seeds" -dict="$root/fuzz/midi_map.dict"

# The Debian package: built in build/package, checked with lintian, installed with apt and run.
"$root/scripts/check-package.sh" "$root/build/package"
