#!/usr/bin/env bash
# A call up the floors fails to link. Builds each planted program of tests/CMakeLists.txt in
# BUILD_DIR: the first (TARGET:FUNCTION) calls down the floors and must link; every other
# must fail to link with FUNCTION an undefined reference.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR DOWN_TARGET:FUNCTION UP_TARGET:FUNCTION...}
down=${2:?usage: $0 BUILD_DIR DOWN_TARGET:FUNCTION UP_TARGET:FUNCTION...}
shift 2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

if ! cmake --build "$build" --target "${down%%:*}" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAIL: ${down%%:*} calls ${down#*:} down the floors and does not link" >&2
    exit 1
fi
echo "ok: ${down%%:*} links (${down#*:} is below it)"

for planted in "$@"; do
    target=${planted%%:*} function=${planted#*:}
    if cmake --build "$build" --target "$target" >"$log" 2>&1; then
        echo "FAIL: $target links, though $function is not below it" >&2
        status=1
    elif ! grep -q "undefined reference to \`$function" "$log"; then
        tail -n 40 "$log"
        echo "FAIL: $target failed, but not on an undefined $function" >&2
        status=1
    else
        echo "ok: $target: $(grep -m1 -o "undefined reference to \`$function[^']*'" "$log")"
    fi
done
exit "$status"
