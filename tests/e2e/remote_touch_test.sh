#!/usr/bin/env bash
# The remote page on a phone, a tablet and a PC: the panel fits each screen, the touch view's
# buttons are big enough and apart (remote_views.mjs, which keeps screenshots of both views);
# a tap on a button of the touch view, a key of the window and a mouse click on the window's
# key write the same bytes to the port; the window's title names the lamps, the Line signal
# and the viewers, as the page's does. A script file of the page lost on the way makes it say to
# reload, not stand at "Connecting…".
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_lib.sh"

e2e_start_display
# A flash of a quarter second.
e2e_write_settings "$E2E_DIR/ZUV.DAT" 100 100 1
e2e_start_controller --lamps=none --remote=0
port=$(e2e_remote_port)
[ -n "$port" ] || e2e_fail "no remote panel line on standard error"
url="http://127.0.0.1:$port/"

title() { xprop -id "$E2E_WINDOW" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
expected="GLOWMASTERIAN — lamps: none (panel only) · Line: the status register"
e2e_wait_for '[ "$(title)" = "$expected · 0 viewers" ]' ||
    e2e_fail "the window's title is '$(title)', not '$expected · 0 viewers'"

mkdir -p "$E2E_DIR/shots"
views=$(node "$(dirname "$0")/remote_views.mjs" "$url" "$E2E_DIR/shots" 2>"$E2E_DIR/views.log") || true
[ "$views" = ok ] || e2e_fail "the page's views: ${views:-no answer} $(tail -n 3 "$E2E_DIR/views.log")"
[ "$(ls "$E2E_DIR/shots" | wc -l)" = 10 ] || e2e_fail "not every screenshot was made"
if [ -n "${E2E_SHOTS:-}" ]; then mkdir -p "$E2E_SHOTS" && cp "$E2E_DIR"/shots/*.png "$E2E_SHOTS/"; fi
# A script file lost on the way: the page says to reload it.
lost=$(node "$(dirname "$0")/remote_page_files.mjs" "$url" 2>"$E2E_DIR/page_files.log") || true
[ "$lost" = ok ] || e2e_fail "a page file lost: ${lost:-no answer} $(tail -n 3 "$E2E_DIR/page_files.log")"

# A phone, in the touch view: its viewer counts in the window's title.
e2e_open_page "$url" 390x844@3
e2e_page view touch
e2e_wait_for '[ "$(title)" = "$expected · 1 viewer" ]' || e2e_fail "the title is '$(title)' with a viewer"

# Window keys, touch buttons and mouse clicks by the keys' centres on the panel (scale 1).
declare -A centre=([Return]="30 55" [F1]="114 160" [F4]="234 160" [q]="114 200" [k]="259 303" [F2]="154 160"
                   [j]="177 303" [F11]="39 160")
declare -A code=([Return]=Enter [F1]=F1 [F4]=F4 [q]=KeyQ [k]=KeyK [F2]=F2 [j]=KeyJ [F11]=F11)
# Each run ends as it starts, nothing latched; keys wait while a flash lasts, so the flash
# comes last and has its time.
sequence=(Return F1 F4 k F2 j F2 F4 F11 q Return)
run_sequence() { # how
    local mark key
    mark=$(wc -l <"$E2E_TRACE")
    for key in "${sequence[@]}"; do
        case $1 in
        window) e2e_key "$key" ;;
        buttons) e2e_page button "${code[$key]}" ;;
        mouse) xdotool mousemove --window "$E2E_WINDOW" ${centre[$key]} click 1 ;;
        esac
        if [ "$key" = q ]; then sleep 0.5; else sleep 0.05; fi
    done
    e2e_outs_after_power_off "$mark" "$1"
}
by_window=$(run_sequence window)
by_buttons=$(run_sequence buttons)
by_mouse=$(run_sequence mouse)
e2e_same_writes_as_window "$by_window" "touch buttons=$by_buttons" "mouse clicks=$by_mouse"
# Tap: the Tab key's edges (with the power on: any key at the power-off prompt ends the program).
e2e_page button Enter
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 55FF55 ]' || e2e_fail "the Power button did not switch the power on"
# The touch view shows what the controller does, whoever pressed the key.
e2e_page shows Enter yes
e2e_key F3 F8
e2e_page shows F3 yes
e2e_page lamps 132
e2e_page button KeyK
e2e_page shows KeyK yes
e2e_page shows KeyJ no
e2e_key F11 j
mark=$(wc -l <"$E2E_TRACE")
e2e_page button Tab
e2e_wait_for '[ "$(tail -n +"$((mark + 1))" "$E2E_TRACE" | grep -c " key 15 ")" = 2 ]' || e2e_fail "Tap did not send Tab's edges"
e2e_key Return
e2e_wait_for '[ "$(e2e_pixel 40 62)" = 00AAAA ]' || e2e_fail "the power did not go off"

e2e_key Escape
e2e_expect_exit 0
echo PASS
