#!/usr/bin/env bash
# Builds the controller (installing what it needs) and runs it; options go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/ensure-packages.sh" cmake g++ make pkg-config libsdl2-dev libx11-dev console-data libaubio-dev libpulse-dev \
    libwebsockets-dev libssl-dev libcrypt-dev librtmidi-dev libjack-jackd2-dev
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DGLOWMASTERIAN_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$("$root/scripts/cpu-count")" --target glowmasterian
exec "$root/build/release/glowmasterian" "$@"
