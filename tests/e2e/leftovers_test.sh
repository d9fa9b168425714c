#!/usr/bin/env bash
# test.sh's check of what a run left behind: a process of the run still running, a /dev/shm
# entry no process holds, a folder in the run's temporary folder are each named and fail the
# check, and all but the /dev/shm entry are ended or removed; a run that left nothing passes it, and so does what another run holds. In a
# /dev/shm and a process namespace of its own, so that nothing planted here meets a real run.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
leftovers="$(dirname "$0")/../../scripts/leftovers"
state="$E2E_DIR/state"

# Runs "$@" as one test run of its own, in the temporary folder $E2E_DIR/run-tmp.
as_run() {
    mkdir -p "$E2E_DIR/run-tmp"
    GLOWMASTERIAN_TEST_RUN=$1 TMPDIR="$E2E_DIR/run-tmp" "${@:2}"
}

echo "case: a run that left nothing passes" >&2
as_run planted "$leftovers" begin "$state"
as_run planted "$leftovers" check "$state" 2>"$E2E_DIR/report" || e2e_fail "a clean run fails: $(cat "$E2E_DIR/report")"

echo "case: what the run left is named, removed, and fails the check" >&2
as_run planted "$leftovers" begin "$state"
GLOWMASTERIAN_TEST_RUN=planted sleep 300 &
planted=$!
GLOWMASTERIAN_TEST_RUN=other sleep 300 & # another run's: not ours to name
other=$!
: >/dev/shm/glowmasterian-planted
exec 7>/dev/shm/glowmasterian-held # held open by a live process: not a leftover
mkdir "$E2E_DIR/run-tmp/glowmasterian-e2e.planted"
if as_run planted "$leftovers" check "$state" 2>"$E2E_DIR/report"; then
    e2e_fail "the check passed with leftovers"
fi
for what in "process $planted: sleep 300" "/dev/shm/glowmasterian-planted" "temporary $E2E_DIR/run-tmp/glowmasterian-e2e.planted"; do
    grep -qF "  $what" "$E2E_DIR/report" || e2e_fail "'$what' is not named: $(cat "$E2E_DIR/report")"
done
grep -q 'glowmasterian-held\|process '"$other" "$E2E_DIR/report" && e2e_fail "what another holds is named: $(cat "$E2E_DIR/report")"
e2e_wait_for "e2e_gone $planted" 5 || e2e_fail "the process left is still running"
wait "$planted" 2>/dev/null || true # killed, as it should be
[ ! -e "$E2E_DIR/run-tmp" ] || e2e_fail "the temporary folder was not removed"
exec 7>&-
e2e_end_process "$other"
echo PASS
