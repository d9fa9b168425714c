#!/usr/bin/env bash
# Under a file-size limit (ulimit -f) a write fails like any other instead of killing the
# program with a lamp lit. The trace stops at the limit with one line and the controller runs
# on; a damaged settings file, or a link to one, stays as it was when its replacement cannot
# be written (it used to be removed first), with one line naming it and the reason.
source "$(dirname "$0")/lib.sh"

# Starts the controller in folder $1 under `ulimit -f $2` (1024-byte blocks) with the further
# arguments; its standard error reaches $E2E_DIR/stderr through a pipe, which no limit stops.
spawn_limited() {
    local folder=$1 blocks=$2
    shift 2
    : >"$E2E_DIR/stderr"
    (cd "$folder" && exec bash -c 'ulimit -f "$0" && exec "$@"' "$blocks" "$E2E_BINARY" --scale=1 --lamps=none "$@" \
        2> >(exec cat >>"$E2E_DIR/stderr")) &
    E2E_PID=$!
    e2e_await_panel || e2e_fail "no panel under ulimit -f $blocks"
}
power_lamp() { [ "$(e2e_pixel 40 62)" = "$1" ]; }
lines_with() { grep -c -- "$1" "$E2E_DIR/stderr" || true; }

e2e_start_display

# The trace: Auto at full speed runs into the limit within a few seconds.
spawn_limited "$E2E_DIR" 4 --trace="$E2E_TRACE"
e2e_key Return 1 2 3 4 x
e2e_wait_for '[ "$(lines_with "trace: stopped writing")" -ge 1 ]' 30 || e2e_fail "the trace did not stop at the limit"
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the controller ended at the limit"
[ "$(stat -c %s "$E2E_TRACE")" -eq 4096 ] || e2e_fail "the trace holds $(stat -c %s "$E2E_TRACE") bytes, not 4096"
[ "$(lines_with "trace: stopped writing .*trace.log: File too large")" -eq 1 ] || e2e_fail "not one line naming the trace and the reason"
e2e_key Return # power off, from inside Auto: the controller still answers
e2e_wait_for 'power_lamp 00AAAA' || e2e_fail "the power lamp did not go out after the trace stopped"
e2e_key Escape
e2e_expect_exit 0
[ "$(lines_with "trace: stopped")" -eq 1 ] || e2e_fail "$(lines_with "trace: stopped") lines about the trace, expected 1"

# The settings file: nothing can be written at all.
e2e_write_settings "$E2E_DIR/damaged" 50 100 5
sed -i '1s/.*/QORZUV 1\r/' "$E2E_DIR/damaged" # a checksum line that does not match
for case in file link; do
    work=$E2E_DIR/$case
    mkdir "$work"
    case $case in
        file) cp "$E2E_DIR/damaged" "$work/ZUV.DAT" ;;
        link) cp "$E2E_DIR/damaged" "$work/target" && ln -s target "$work/ZUV.DAT" ;;
    esac
    ls -A "$work" >"$E2E_DIR/listing"
    spawn_limited "$work" 0
    e2e_key Escape
    e2e_expect_exit 0
    cmp -s "$work/ZUV.DAT" "$E2E_DIR/damaged" || e2e_fail "$case: the damaged settings are gone or changed"
    [ "$case" = file ] || [ "$(readlink "$work/ZUV.DAT")" = target ] || e2e_fail "$case: the link was changed"
    [ "$(ls -A "$work")" = "$(cat "$E2E_DIR/listing")" ] || e2e_fail "$case: the folder now holds $(ls -A "$work" | xargs)"
    [ "$(lines_with 'ZUV\.DAT')" -eq 1 ] && [ "$(lines_with 'ZUV\.DAT (File too large)')" -eq 1 ] ||
        e2e_fail "$case: not one line naming ZUV.DAT and the reason"
done
echo PASS
