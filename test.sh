#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test, end-to-end ones included.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/ensure-packages.sh" cmake g++ make pkg-config libsdl2-dev console-data \
    googletest libgtest-dev xvfb xdotool x11-apps imagemagick
# Optimised, but with the assertions on.
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" >/dev/null
cmake --build "$root/build/test" -j"$(nproc)"
cd "$root/build/test"
ctest --output-on-failure -j"$(nproc)" "$@"
