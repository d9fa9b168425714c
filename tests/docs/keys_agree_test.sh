#!/usr/bin/env bash
# The README's key table and the manual page's KEYS section list the same keys with the
# same descriptions, both name every option --help shows, and `cmake --install` puts binary,
# manual and desktop entry in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: $0 BUILD_DIR}

readme_keys() {
    awk '/^## Keys/ { on = 1; next } /^## / { on = 0 } on && /^\| / && !/^\| key/ && !/^\|---/' "$root/README.md" |
        sed -E 's/^\| ([^|]*[^ ]) +\| (.*[^ ]) +\|$/\1\t\2/'
}
man_keys() {
    awk '/^\.SH KEYS/ { on = 1; next } /^\.SH / { on = 0 }
         on && /^\.TP/ { getline key; getline text; sub(/^\.B /, "", key); print key "\t" text }' \
        "$root/docs/glowmasterian.1" |
        sed -e 's/\\\[u2026\]/…/g' -e 's/\\-/-/g'
}
if ! diff <(readme_keys) <(man_keys); then
    echo "FAIL: README keys table and manual page differ (< README, > manual)" >&2
    exit 1
fi
[ "$(readme_keys | wc -l)" -ge 17 ] || { echo "FAIL: key table not found" >&2; exit 1; }

# The manual and the README keep their own prose; each option of --help must be in both.
for option in $("$build/glowmasterian" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" "$root/README.md" || { echo "FAIL: README.md does not name $option" >&2; exit 1; }
    grep -qF -- "${option//-/\\-}" "$root/docs/glowmasterian.1" ||
        { echo "FAIL: the manual page does not name $option" >&2; exit 1; }
done

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install "$build" --prefix /usr >/dev/null
for file in usr/bin/glowmasterian usr/share/man/man1/glowmasterian.1 usr/share/applications/glowmasterian.desktop; do
    [ -e "$staging/$file" ] || { echo "FAIL: $file not installed" >&2; exit 1; }
done
[ "$("$staging/usr/bin/glowmasterian" --version)" = "glowmasterian 4.0" ] || { echo "FAIL: --version" >&2; exit 1; }
echo PASS
