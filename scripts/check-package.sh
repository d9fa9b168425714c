#!/usr/bin/env bash
# Builds the Debian package in a release build directory of its own (default build/package),
# checks the desktop entry, the metainfo, the manual page, the icon and the package (lintian:
# no errors), installs it with apt and runs the installed program once under its own Xvfb, as
# its desktop entry starts it: power on, latch a channel, power off, end; the port must end at
# 0, the exit status be 0 and the settings file be under $XDG_CONFIG_HOME.
# Needs root or sudo for apt. Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/package}")
cd "$root" # dpkg-buildflags maps the working directory out of the debug paths
source "$root/scripts/xvfb-lib.sh"

"$root/scripts/ensure-packages.sh" cmake g++ make pkg-config libsdl2-dev libx11-dev console-data \
    librtmidi-dev libjack-jackd2-dev ableton-link-dev \
    libaubio-dev libpulse-dev libwebsockets-dev libssl-dev libcrypt-dev lintian desktop-file-utils appstream man-db dpkg-dev file xvfb xdotool x11-apps \
    imagemagick librsvg2-bin
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

scratch=$(mktemp -d -t glowmasterian-package.XXXXXX)
chmod 755 "$scratch" # apt reads the .deb from here as its own user
controller=
cleanup() {
    [ -n "$controller" ] && { kill "$controller" 2>/dev/null; wait "$controller" 2>/dev/null; } || true
    [ -n "${XVFB_PID:-}" ] && { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; } || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "check-package: FAIL: $*" >&2
    exit 1
}
step() { echo "check-package: $*"; }

step "desktop entry, metainfo, manual page, icon"
metainfo="$root/packaging/io.github.glowmasterian.glowmasterian.metainfo.xml"
# desktop-file-validate exits 0 on warnings and hints: any line it prints counts.
report=$(desktop-file-validate "$root/docs/glowmasterian.desktop" 2>&1) && [ -z "$report" ] ||
    fail "desktop-file-validate: $report"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
lexgrog "$root/docs/glowmasterian.1" >/dev/null || fail "lexgrog cannot parse the manual page"
report=$(man --warnings -l "$root/docs/glowmasterian.1" 2>&1 >/dev/null)
[ -z "$report" ] || fail "man --warnings: $report"
# The committed PNG is the SVG drawn at 128 x 128; a changed SVG needs it drawn again.
rsvg-convert -w 128 -h 128 "$root/packaging/glowmasterian.svg" -o "$scratch/icon.png"
differing=$(compare -metric AE -fuzz 5% "$scratch/icon.png" "$root/packaging/glowmasterian.png" null: 2>&1) ||
    fail "packaging/glowmasterian.png is not packaging/glowmasterian.svg ($differing pixels differ): run
    rsvg-convert -w 128 -h 128 packaging/glowmasterian.svg -o packaging/glowmasterian.png"

step "release build in $build"
# Debian's hardening flags, as a Debian build of the package would have them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLOWMASTERIAN_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" -DGLOWMASTERIAN_WERROR=ON >/dev/null
cmake --build "$build" -j"$("$root/scripts/cpu-count")" --target glowmasterian
"$root/tests/e2e/screenshot_test.sh" "$build/glowmasterian" || fail "the screenshot test"

step "cpack"
rm -f "$build"/glowmasterian_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$build"/glowmasterian_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
! grep -q 'CMake Warning' "$scratch/cpack.log" || { cat "$scratch/cpack.log" >&2; fail "cpack warned"; }
version=$(dpkg-deb -f "$deb" Version)
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[ "$release" = "$version" ] || fail "metainfo's newest release is '$release', the package is $version"
for library in libsdl2-2.0-0 libpulse0 librtmidi; do
    dpkg-deb -f "$deb" Depends | grep -q "$library" || fail "no $library in Depends: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
for file in usr/bin/glowmasterian usr/share/man/man1/glowmasterian.1.gz \
        usr/share/applications/glowmasterian.desktop \
        usr/share/icons/hicolor/scalable/apps/glowmasterian.svg \
        usr/share/icons/hicolor/128x128/apps/glowmasterian.png \
        usr/share/metainfo/io.github.glowmasterian.glowmasterian.metainfo.xml \
        usr/share/glowmasterian/screenshot.png usr/share/doc/glowmasterian/README.md \
        usr/share/doc/glowmasterian/copyright usr/share/doc/glowmasterian/changelog.gz \
        usr/share/doc/glowmasterian/examples/midi-map usr/lib/systemd/system/glowmasterian.service \
        usr/lib/sysusers.d/glowmasterian.conf etc/default/glowmasterian; do
    grep -qx "./$file" "$scratch/contents" || fail "$file is not in the package"
done

step "lintian $(basename "$deb")"
status=0
# lintian leaves a file of its own in the temporary folder: it gets the scratch folder's.
mkdir "$scratch/lintian-tmp"
TMPDIR="$scratch/lintian-tmp" lintian --fail-on error --display-info "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$status" -eq 0 ] && ! grep -q '^E: ' "$scratch/lintian.log" || fail "lintian reports errors"

step "apt-get install"
cp "$deb" "$scratch/"
chmod 644 "$scratch/$(basename "$deb")"
# --reinstall: a second run installs the package just built, not the one of the first run.
# Another run on the machine may hold dpkg's lock for a while: wait for it.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 --reinstall \
    "$scratch/$(basename "$deb")" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${Status} ${Version}' glowmasterian)" = "install ok installed $version" ] ||
    fail "glowmasterian $version is not installed"
[ "$(man -w glowmasterian)" = /usr/share/man/man1/glowmasterian.1.gz ] || fail "man does not find the manual page"
desktop-file-validate /usr/share/applications/glowmasterian.desktop || fail "installed desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/io.github.glowmasterian.glowmasterian.metainfo.xml >/dev/null ||
    fail "installed metainfo"

step "the installed program under Xvfb, as the desktop entry starts it"
read -ra command <<<"$(sed -n 's/^Exec=//p' /usr/share/applications/glowmasterian.desktop)"
[ "${command[0]:-}" = glowmasterian ] || fail "desktop entry's Exec line: ${command[*]}"
start_xvfb "$scratch" 1280x1024x24 || fail "Xvfb did not start"
mkdir "$scratch/run"
(cd "$scratch/run" && PATH=/usr/bin:/bin XDG_CONFIG_HOME="$scratch/config" SDL_AUDIODRIVER=dummy \
    exec "${command[@]}" --scale=1 --lamps=none --trace="$scratch/trace.log" 2>"$scratch/stderr") &
controller=$!
window=
find_window() { window=$(xdotool search --onlyvisible --pid "$controller" 2>/dev/null | head -n1) && [ -n "$window" ]; }
wait_for 'find_window || ! kill -0 "$controller" 2>/dev/null' && [ -n "$window" ] ||
    fail "no window; stderr: $(cat "$scratch/stderr")"
xdotool windowfocus --sync "$window"
last_out() { grep ' out ' "$scratch/trace.log" | tail -n1 | cut -d' ' -f2-; }
xdotool key --delay 30 Return F3
wait_for '[ "$(last_out)" = "out 888 4" ]' || fail "channel 3 did not latch: last port write '$(last_out)'"
xdotool key --delay 30 Return Escape
wait_for '! kill -0 "$controller" 2>/dev/null' || fail "the program did not end"
code=0
wait "$controller" || code=$?
controller=
[ "$code" -eq 0 ] || fail "exit status $code; stderr: $(cat "$scratch/stderr")"
[ "$(last_out)" = "out 888 0" ] || fail "last port write is '$(last_out)'"
[ -f "$scratch/config/glowmasterian/ZUV.DAT" ] && [ ! -e "$scratch/run/ZUV.DAT" ] ||
    fail "the settings file is not in \$XDG_CONFIG_HOME/glowmasterian: $(cd "$scratch" && find config run -name ZUV.DAT 2>/dev/null)"
[ "$(stat -c %a "$scratch/config/glowmasterian")" = 700 ] || fail "settings folder mode $(stat -c %a "$scratch/config/glowmasterian")"
step "PASS: $(basename "$deb") ($(stat -c %s "$deb") bytes) installed and run"
