#!/usr/bin/env bash
# The settings file ZUV.DAT as an unprivileged user finds it. A symbolic link is never written
# through: where the folder is writable it is replaced by a real default file, else it and its
# target stay as they were, also in a sticky folder whose link another user owns. A file that
# cannot be read (mode 000, a folder) is left as it is with one line saying why. A default
# file that cannot be written (a read-only folder, a foreign link in a sticky one, no folder
# for it, an XDG_CONFIG_HOME that is a file) leaves what was there and says one line why; a
# file that could be used or written says nothing. A 10 GB file does not hold up the panel.
# Every case ends by the keys with the port at 0.
source "$(dirname "$0")/lib.sh"

user=glowmasterian-e2e
e2e_as_user "$user"
as_user=("${E2E_AS[@]}")
e2e_default_settings >"$E2E_DIR/default.DAT"

power_lamp() { [ "$(e2e_pixel 40 62)" = "$1" ]; }
# Lines of the controller beside the start-up line, and those of them that say $1.
other_lines() { grep -v '^glowmasterian: lamps: ' "$E2E_DIR/stderr" | grep -c -- "${1:-}" || true; }
is_default_file() { [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$E2E_DIR/default.DAT"; }
same_link() { [ -L "$work/ZUV.DAT" ] && [ "$(readlink "$work/ZUV.DAT")" = "$1" ]; }

e2e_start_display
for case in link-writable link-unwritable sticky-foreign-link unreadable folder sparse-10G damaged-read-only-folder \
    missing-folder xdg-file; do
    echo "case: $case" >&2
    base=$E2E_DIR/$case
    work=$base/work     # the working folder
    mine=$base/mine     # the user's own folder, where the links point
    mkdir -p "$work" "$mine"
    chown "$user:" "$work" "$mine"
    E2E_WORKDIR=$work
    E2E_TRACE=$mine/trace.log
    E2E_AS=("${as_user[@]}")
    args=()
    case "$case" in
        link-writable | link-unwritable) ln -s "$mine/target" "$work/ZUV.DAT" ;;
        sticky-foreign-link)
            chown root: "$work"
            chmod 1777 "$work"
            printf 'precious\n' >"$mine/target"
            chown "$user:" "$mine/target"
            ln -s "$mine/target" "$work/ZUV.DAT"
            ;;
        unreadable)
            e2e_write_settings "$work/ZUV.DAT" 50 100 5
            cp "$work/ZUV.DAT" "$base/before"
            chown "$user:" "$work/ZUV.DAT"
            chmod 000 "$work/ZUV.DAT"
            ;;
        folder) mkdir "$work/ZUV.DAT" && printf 'kept\n' >"$work/ZUV.DAT/inside" ;;
        sparse-10G) truncate -s 10G "$work/ZUV.DAT" && chown "$user:" "$work/ZUV.DAT" ;;
        damaged-read-only-folder)
            printf 'QORZUV 1\r\n' >"$work/ZUV.DAT"
            cp "$work/ZUV.DAT" "$base/before"
            chown "$user:" "$work/ZUV.DAT"
            ;;
        missing-folder) args=(--settings="$work/gone/ZUV.DAT") ;;
        xdg-file)
            printf 'mine\n' >"$mine/config"
            E2E_AS+=(env XDG_CONFIG_HOME="$mine/config")
            args=(--settings=xdg)
            ;;
    esac
    case "$case" in link-unwritable | damaged-read-only-folder) chown root: "$work" ;; esac
    ls -A "$work" >"$base/listing"

    e2e_spawn_controller --trace="$E2E_TRACE" "${args[@]}"
    if ! e2e_wait_for 'e2e_find_window && e2e_title_shown' 2; then
        kill -KILL "$E2E_PID"
        e2e_fail "$case: no panel within 2 s"
    fi
    xdotool windowfocus --sync "$E2E_WINDOW"
    e2e_key Return
    e2e_wait_for 'power_lamp 55FF55' || e2e_fail "$case: power lamp did not light"
    e2e_key Return
    e2e_wait_for 'power_lamp 00AAAA' || e2e_fail "$case: power lamp did not go out"
    e2e_key Escape
    e2e_expect_exit 0
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$case: last port write is '$(e2e_last_out)'"

    case "$case" in
        link-writable)
            [ ! -e "$mine/target" ] && [ ! -L "$mine/target" ] || e2e_fail "$case: written through the link"
            is_default_file "$work/ZUV.DAT" || e2e_fail "$case: the link was not replaced by the default file"
            [ "$(ls -A "$work")" = ZUV.DAT ] || e2e_fail "$case: left in the folder: $(ls -A "$work" | xargs)"
            ;;
        link-unwritable)
            [ ! -e "$mine/target" ] || e2e_fail "$case: written through the link"
            same_link "$mine/target" || e2e_fail "$case: the link was changed"
            ;;
        sticky-foreign-link)
            [ "$(cat "$mine/target")" = precious ] || e2e_fail "$case: written through the link"
            same_link "$mine/target" || e2e_fail "$case: the link was changed"
            ;;
        unreadable)
            cmp -s "$work/ZUV.DAT" "$base/before" || e2e_fail "$case: the file was changed"
            [ "$(stat -c %a "$work/ZUV.DAT")" = 0 ] || e2e_fail "$case: mode is now $(stat -c %a "$work/ZUV.DAT")"
            ;;
        folder)
            [ -d "$work/ZUV.DAT" ] && [ "$(cat "$work/ZUV.DAT/inside")" = kept ] || e2e_fail "$case: the folder was changed"
            ;;
        sparse-10G)
            is_default_file "$work/ZUV.DAT" || e2e_fail "$case: not replaced by the default file"
            ;;
        damaged-read-only-folder)
            cmp -s "$work/ZUV.DAT" "$base/before" || e2e_fail "$case: the file was changed"
            ;;
        xdg-file)
            [ "$(cat "$mine/config")" = mine ] || e2e_fail "$case: the file XDG_CONFIG_HOME names was changed"
            ;;
    esac
    case "$case" in
        link-writable | sparse-10G) ;;
        *) [ "$(ls -A "$work")" = "$(cat "$base/listing")" ] || e2e_fail "$case: the folder now holds $(ls -A "$work" | xargs)" ;;
    esac
    # One line for each case that runs on the defaults, with the reason; none where the file was used.
    case "$case" in
        link-writable | sparse-10G) said=0 reason= ;;
        link-unwritable | damaged-read-only-folder) said=1 reason='ZUV\.DAT (Permission denied)' ;;
        sticky-foreign-link) said=1 reason='ZUV\.DAT (Operation not permitted)' ;;
        unreadable) said=1 reason='ZUV\.DAT (Permission denied)' ;;
        folder) said=1 reason='ZUV\.DAT (it is a directory)' ;;
        missing-folder) said=1 reason='gone/ZUV\.DAT (No such file or directory)' ;;
        xdg-file) said=1 reason='config: it exists and is not a directory; running on the default settings$' ;;
    esac
    [ "$(other_lines)" -eq "$said" ] || e2e_fail "$case: $(other_lines) lines beside the start-up line, expected $said"
    [ -z "$reason" ] || [ "$(other_lines "$reason")" -eq 1 ] || e2e_fail "$case: no line saying '$reason'"
    case "$case" in
        damaged-read-only-folder | link-unwritable | sticky-foreign-link | unreadable | folder) ;;
        *) [ "$(other_lines 'left as it is')" -eq 0 ] || e2e_fail "$case: claims a file is left where there is none" ;;
    esac
    rm -rf "$base"
done
echo PASS
