#!/usr/bin/env bash
# Runs a command as an ordinary user: the tests that need file permissions to hold (root reads
# and writes anything) skip as root. As root it runs the command as the system user the
# end-to-end tests use, made if missing; as anyone else, as that user. Exits 77 (skipped)
# when root cannot switch users here.
set -euo pipefail
user=glowmasterian-e2e
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
command -v setpriv >/dev/null || { echo "setpriv is not installed" >&2; exit 77; }
id "$user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id "$user" >/dev/null 2>&1 || { echo "cannot create the system user $user" >&2; exit 77; }
# The user's own temporary directory: the tests' directories must not land where root made one.
# The program runs from a copy there, in that folder: a checkout in a folder only root may
# enter (mktemp -d makes one) is neither the user's to run from nor to stand in.
scratch=$(mktemp -d)
chmod 755 "$scratch"
program="$scratch/$(basename "$1")"
cp "$1" "$program"
shift
chown "$user:" "$scratch"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
TMPDIR=$scratch setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups "$program" "$@"
