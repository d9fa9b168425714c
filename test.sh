#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test, end-to-end ones included.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/ensure-packages.sh" cmake g++ make pkg-config libsdl2-dev libx11-dev console-data \
    googletest libgtest-dev xvfb xdotool x11-apps x11-xserver-utils imagemagick libaubio-dev libpulse-dev python3 \
    pulseaudio pulseaudio-utils sox
# Sound to light's test material: recorded drum kits arranged into songs by Debian's python3 with
# numpy, and speech from espeak-ng.
"$root/scripts/ensure-packages.sh" hydrogen-drumkits python3-numpy espeak-ng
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
# Optimised, but with the assertions on.
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DGLOWMASTERIAN_WERROR=ON >/dev/null
cmake --build "$root/build/test" -j"$(nproc)"
# Includes go only down the floors and never in a circle, read from this build's dependency files.
python3 "$root/scripts/check-layers" "$root/build/test"
cd "$root/build/test"
ctest --output-on-failure -j"$(nproc)" "$@"

# The unit and soak tests once more under AddressSanitizer and UBSan; any report fails them.
cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DGLOWMASTERIAN_SANITIZE=ON -DGLOWMASTERIAN_WERROR=ON >/dev/null
cmake --build "$root/build/sanitize" -j"$(nproc)" --target unit_tests soak_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/build/sanitize/tests/unit_tests" --gtest_brief=1
"$root/build/sanitize/tests/soak_tests" --gtest_brief=1

# The settings reader under libFuzzer for a minute, from a copy of the seeds; any finding
# fails, and its input is kept in build/fuzz/run/findings.
"$root/scripts/ensure-packages.sh" clang-14 libclang-rt-14-dev
cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DGLOWMASTERIAN_TESTS=OFF -DGLOWMASTERIAN_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j"$(nproc)" --target settings_fuzz
fuzz_run="$root/build/fuzz/run"
rm -rf "$fuzz_run"
mkdir -p "$fuzz_run/corpus" "$fuzz_run/findings" "$fuzz_run/tmp"
cp "$root"/fuzz/seeds/* "$fuzz_run/corpus/"
if ! TMPDIR="$fuzz_run/tmp" "$root/build/fuzz/fuzz/settings_fuzz" -max_total_time=60 -timeout=10 \
        -print_final_stats=1 -dict="$root/fuzz/settings.dict" -artifact_prefix="$fuzz_run/findings/" \
        "$fuzz_run/corpus" >"$fuzz_run/fuzz.log" 2>&1; then
    tail -n 60 "$fuzz_run/fuzz.log"
    echo "settings fuzzer: a finding, kept in $fuzz_run/findings" >&2
    exit 1
fi
echo "settings fuzzer: $(grep -E '^Done' "$fuzz_run/fuzz.log"), nothing found"

# The Debian package: built in build/package, checked with lintian, installed with apt and run.
"$root/scripts/check-package.sh" "$root/build/package"
