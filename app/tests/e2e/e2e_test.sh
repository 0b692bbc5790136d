#!/usr/bin/env bash
# End-to-end test of the program: on a private virtual desktop (Xvfb, openbox,
# xcompmgr, a trayer panel with a system tray and two ordinary windows) it
# must start with Frost, draw frost along the screen edges and snow on a
# window's top edge, let a click through to the window below its overlay,
# turn a second start into a notice to itself, hide its overlay while no
# compositing manager runs and quit with status 0 on SIGTERM. A second run
# checks the menu: the panel item sits in the tray (embedding it writes no
# critical message) and opens the menu when clicked, the icon files of killed
# copies are tidied away, the hotkey opens the menu too (drawn while the
# overlay animates), Pause chosen by keyboard is saved and stops the
# animation, and Quit ends the program with status 0. With a session bus that
# never answers the menu still opens, and SIGHUP ends the program with status
# 0 and no icon file left. Started with its standard streams closed it must
# run, and end with status 0 when the X server goes away. Without an X
# display it must exit with status 1 and the event-loop error line.
#
# usage: e2e_test.sh PROGRAM [FOLDER]
# The screenshots are kept in FOLDER (default: the current folder) as
# e2e-before.png (the desktop alone) and e2e-after.png (with the program).
# Exit status 77 (skipped) when PROGRAM is not built.
set -euo pipefail

exe=$1
keep=$(cd "${2:-.}" && pwd)
if [ ! -x "$exe" ]; then
    echo "e2e: $exe is not built; skipped"
    exit 77
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/desktop.sh"

# A throw-away home, so the test never reads or writes the user's files.
work=$(mktemp -d "${TMPDIR:-/tmp}/zuvano-e2e.XXXXXX")
cleanup() {
    desktop_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime"
unset ZUVANO_LOG ZUVANO_LOG_STYLE ZUVANO_STATS
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Zuvano App" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
log="$XDG_STATE_HOME/Zuvano App/zuvano.log"
error_line="não foi possível iniciar o ciclo de eventos: "

failures=0
pass() { echo "e2e: ok: $*"; }
fail() {
    echo "e2e: FAILED: $*" >&2
    failures=$((failures + 1))
}
show_log() {
    echo "--- program output" >&2
    cat "$work/program.out" >&2 || true
    echo "--- $log" >&2
    cat "$log" >&2 || true
    echo "---" >&2
}

# ---------------------------------------------------------------- no display
# A display number nobody serves: no socket and no lock file.
unused_display() {
    local n
    for ((n = 990; n < 1100; n++)); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            echo ":$n"
            return
        fi
    done
    echo ":1099"
}

no_display_case() {
    local what=$1 status=0
    shift
    rm -f "$log"
    env "$@" timeout 10 "$exe" </dev/null >"$work/program.out" 2>&1 || status=$?
    if [ "$status" -ne 1 ]; then
        fail "$what: exit status $status, expected 1"
        show_log
    elif ! grep -qF "$error_line" "$log" 2>/dev/null; then
        fail "$what: the log has no line \"$error_line…\""
        show_log
    else
        pass "$what: status 1; $(grep -m1 -F "$error_line" "$log")"
    fi
}

no_display_case "DISPLAY unset" -u DISPLAY
no_display_case "DISPLAY $(unused_display) (no server)" DISPLAY="$(unused_display)"

# ------------------------------------------------------------- on a desktop
# Pixel measurements with ImageMagick over a rectangle "W H X Y" of a PNG.
region() { echo "-crop $3x$4+$1+$2 +repage"; }
# Mean luminance (0-1).
luminance() {
    # shellcheck disable=SC2046
    convert "$1" $(region "${@:2}") -colorspace Gray -format '%[fx:mean]' info:
}
# Mean of blue minus red (0-1): how bluish the rectangle is.
blueness() {
    # shellcheck disable=SC2046
    convert "$1" $(region "${@:2}") -format '%[fx:mean.b-mean.r]' info:
}
# Share of the rectangle's columns that hold at least one white pixel (every
# channel at least 95 %: brighter than any frost over the grey desktop).
white_columns() {
    # shellcheck disable=SC2046
    convert "$1" $(region "${@:2}") -channel RGB -separate -evaluate-sequence Min \
        -threshold 95% -scale "${4}x1!" -threshold 0 -format '%[fx:mean]' info:
}
# awk does the arithmetic on the decimal answers.
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

W=1440
H=900
desktop_start "${W}x${H}" "$work/desktop"
desktop_tray
desktop_window xlogo xlogo -geometry 520x300+160+300
logo=$desktop_window_id
desktop_window xev xev -event button -geometry 420x300+860+420
events=$desktop_window_id
read -r lx ly lw lh < <(desktop_frame "$logo")
read -r ex ey ew eh < <(desktop_frame "$events")
# The pointer away from the window tops (it pushes snow off) and the edges
# (it wipes frost).
xdotool mousemove 700 780
import -window root "$keep/e2e-before.png"

printf '{"effect": "frost"}\n' >"$XDG_CONFIG_HOME/Zuvano App/prefs.json"
"$exe" </dev/null >"$work/program.out" 2>&1 &
program=$!
desktop_pids+=("$program")

# Snow caps are laid in the first seconds and frost grows for a few more.
settle=${ZUVANO_E2E_SECONDS:-10}
if ! desktop_watch "$settle" "$program"; then
    fail "the program ended by itself with status $desktop_status"
    show_log
    exit 1
fi
import -window root "$keep/e2e-after.png"
before="$keep/e2e-before.png"
after="$keep/e2e-after.png"

if grep -q "ativo Frost" "$log" 2>/dev/null; then
    pass "started with Frost from the preferences file"
else
    fail "the log does not say that Frost is running"
    show_log
fi

# One full-screen overlay: 32-bit, override-redirect, shown, and above the
# event window (else the click below would prove nothing).
overlay=""
stack=$(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*' | tr -d ' ')
for id in $stack; do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    if grep -q "Width: $W\$" <<<"$info" && grep -q "Height: $H\$" <<<"$info" &&
        grep -q "Depth: 32" <<<"$info" && grep -q "Override Redirect State: yes" <<<"$info" &&
        grep -q "IsViewable" <<<"$info"; then
        overlay=$id
        break
    fi
done
# xwininfo lists the root's children from the top of the stack down.
events_frame=$(desktop_toplevel "$events")
overlay_rank=$(grep -nx "${overlay:-none}" <<<"$stack" | cut -d: -f1)
events_rank=$(grep -nx "$events_frame" <<<"$stack" | cut -d: -f1)
if [ -z "$overlay" ]; then
    fail "no 32-bit override-redirect overlay of ${W}x${H} is shown"
    xwininfo -root -children >&2
elif [ -z "$events_rank" ] || [ "$overlay_rank" -gt "$events_rank" ]; then
    fail "the overlay $overlay is not above the window $events_frame"
else
    pass "overlay $overlay covers the screen above the windows"
fi

# Frost: each screen edge, in a strip 6 px deep, is brighter and bluer than
# the bare desktop (frost is a pale blue over the compositor's grey). Frost
# grows with simulated time, which a loaded machine gives more slowly, so a
# missing edge is looked at again for up to 30 s before it counts.
frost_edges() {
    edge_failures=0
    report=""
    local edge name rw rh rx ry l0 l1 b0 b1
    for edge in "top $W 6 0 0" "bottom $W 6 0 $((H - 6))" "left 6 $H 0 0" "right 6 $H $((W - 6)) 0"; do
        read -r name rw rh rx ry <<<"$edge"
        l0=$(luminance "$before" "$rx" "$ry" "$rw" "$rh")
        l1=$(luminance "$after" "$rx" "$ry" "$rw" "$rh")
        b0=$(blueness "$before" "$rx" "$ry" "$rw" "$rh")
        b1=$(blueness "$after" "$rx" "$ry" "$rw" "$rh")
        report+=" $name: luminance $l0→$l1, blue−red $b0→$b1;"
        if ! above "$l1" "$(awk -v a="$l0" 'BEGIN { print a + 0.03 }')" || ! above "$b1" "$(awk -v a="$b0" 'BEGIN { print a + 0.008 }')"; then
            edge_failures=$((edge_failures + 1))
        fi
    done
}
frost_edges
for _ in $(seq 15); do
    [ "$edge_failures" -eq 0 ] && break
    sleep 2
    import -window root "$after"
    frost_edges
done
if [ "$edge_failures" -eq 0 ]; then
    pass "frost along the screen edges:$report"
else
    fail "no frost along $edge_failures screen edge(s):$report"
fi

# Snow on the top edge of the logo window: white pixels in the 8 px above its
# frame, over most of its width (its rounded corners left out); the bare
# desktop has none there.
sx=$((lx + 24))
sw=$((lw - 48))
s0=$(white_columns "$before" "$sx" $((ly - 8)) "$sw" 8)
s1=$(white_columns "$after" "$sx" $((ly - 8)) "$sw" 8)
if above "$s0" 0.05; then
    fail "the bare desktop above the window is already white ($s0)"
elif above "$s1" 0.4; then
    pass "snow on the window's top edge: $s1 of its columns"
else
    fail "no snow on the window's top edge: white in $s1 of its columns"
fi

# A click on the overlay, over the event window, reaches that window.
cx=$((ex + ew / 2))
cy=$((ey + eh / 2))
xdotool mousemove "$cx" "$cy" click 1
if desktop_wait_for 30 grep -q ButtonPress "$desktop_dir/xev.log"; then
    pass "a click at ($cx, $cy) reached the window below the overlay"
else
    fail "a click at ($cx, $cy) did not reach the window below the overlay"
fi

# A second start on the display asks the running program for its menu and
# ends at once with status 0, leaving the running program's log as it was.
status=0
timeout 20 "$exe" </dev/null >"$work/second.out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    fail "second start: status $status, expected 0"
    cat "$work/second.out" >&2
elif ! desktop_wait_for 50 grep -q "o programa foi iniciado outra vez" "$log"; then
    fail "the running program did not hear of the second start"
    show_log
elif ! grep -q "ativo Frost" "$log"; then
    fail "the second start emptied the running program's log"
else
    pass "second start: status 0; the first one logged: $(grep -m1 "iniciado outra vez" "$log")"
fi

# Without a compositing manager an overlay would paint the desktop black:
# when xcompmgr ends the overlay is hidden (the bare desktop shows between
# the windows), and when one starts again the scenery comes back.
gap="700 100 140 150"
xsetroot -solid "#808080"  # a desktop that is not black itself
desktop_end "$desktop_compositor" || true
desktop_forget "$desktop_compositor"
if desktop_wait_for 50 grep -q "gestor de composição do ecrã 0 terminou" "$log"; then
    import -window root "$keep/e2e-no-compositor.png"
    # shellcheck disable=SC2086
    l=$(luminance "$keep/e2e-no-compositor.png" $gap)
    if above "$l" 0.2; then
        pass "compositing manager gone: overlay hidden, the desktop shows (luminance $l)"
    else
        fail "compositing manager gone: the desktop is black (luminance $l)"
    fi
else
    fail "no log line when the compositing manager ended"
    show_log
fi
desktop_spawn xcompmgr xcompmgr
desktop_compositor=$desktop_last
if desktop_wait_for 100 desktop_compositor_ready &&
    desktop_wait_for 50 grep -q "camadas mostradas" "$log"; then
    sleep 1
    import -window root "$keep/e2e-compositor-back.png"
    b0=$(blueness "$before" 0 0 "$W" 6)
    b1=$(blueness "$keep/e2e-compositor-back.png" 0 0 "$W" 6)
    if above "$b1" "$(awk -v a="$b0" 'BEGIN { print a + 0.008 }')"; then
        pass "compositing manager back: frost shows again (blue−red $b0→$b1)"
    else
        fail "compositing manager back: no frost along the top edge (blue−red $b0→$b1)"
    fi
else
    fail "the overlay was not shown again when a compositing manager started"
    show_log
fi

# SIGTERM ends the program with status 0.
status=0
desktop_end "$program" || status=$?
desktop_forget "$program"
if [ "$status" -eq 0 ]; then
    pass "SIGTERM: status 0"
else
    fail "SIGTERM: status $status"
    show_log
fi

# ------------------------------------------------------------------ the menu
prefs="$XDG_CONFIG_HOME/Zuvano App/prefs.json"
# True while one of the program's menu windows (override-redirect, class
# "zuvano") is shown; its id is left in $menu_id.
menu_shown() {
    local id info
    for id in $(xwininfo -root -children | grep '("zuvano" "Zuvano")' | grep -o '^ *0x[0-9a-f]*'); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        if grep -q "IsViewable" <<<"$info" && grep -q "Override Redirect State: yes" <<<"$info"; then
            menu_id=$id
            return 0
        fi
    done
    return 1
}
# Pixels that differ between two screenshots of the whole desktop, 0.6 s apart.
changing_pixels() {
    import -window root "$work/still-a.png"
    sleep 0.6
    import -window root "$work/still-b.png"
    compare -metric AE "$work/still-a.png" "$work/still-b.png" null: 2>&1 || true
}
# The first pop-up builds the menu's window, which on a loaded machine takes
# seconds; the wait is long, and one press must do.
open_menu() {
    xdotool key ctrl+alt+super+k
    desktop_wait_for 300 menu_shown
}

# Icon files as copies killed earlier leave them, beside the file of a copy
# that still runs (this script stands in for it) and a file of another kind.
icons="$XDG_RUNTIME_DIR/zuvano-app"
mkdir -p -m 700 "$icons"
killed=()
for _ in 1 2 3; do
    sh -c 'exit 0' &
    killed+=("$!")
    wait "$!"
done
for pid in "${killed[@]}" $$; do : >"$icons/zuvano-app-$pid.png"; done
: >"$icons/notes.txt"

printf '{"effect": "frost"}\n' >"$prefs"
xdotool mousemove 700 200
"$exe" </dev/null >"$work/program.out" 2>&1 &
program=$!
desktop_pids+=("$program")

if desktop_wait_for 150 desktop_tray_holds zuvano-app; then
    pass "the panel item is embedded in the tray"
else
    fail "the tray holds no panel item"
    xwininfo -root -tree >&2
    show_log
fi
# What should be left: the two copies' files and the other file.
expected=$(printf '%s\n' notes.txt "zuvano-app-$$.png" "zuvano-app-$program.png" | sort | tr '\n' ' ')
left=$(cd "$icons" && printf '%s\n' * | sort | tr '\n' ' ')
if [ "$left" = "$expected" ]; then
    pass "icon files of killed copies tidied away; left: $left"
else
    fail "icon files after start: $left (killed: ${killed[*]}, expected: $expected)"
fi
# Embedding the item in the tray leaves no GTK or GLib critical behind.
sleep 1
criticals=$(grep -F -- "-CRITICAL **" "$work/program.out" || true)
if [ -z "$criticals" ]; then
    pass "no critical messages on standard error"
else
    fail "critical messages on standard error: $criticals"
fi
# A click on the item opens the menu; Escape closes it. A click that comes
# before the freshly embedded item listens for clicks is lost, so it is
# tried again (not sooner than a slow first pop-up takes).
click_item() {
    xdotool mousemove $((ix + 6)) $((iy + 8)) click 1
    desktop_wait_for 100 menu_shown
}
item=$(xwininfo -root -tree | grep '("zuvano-app"' | grep -o '0x[0-9a-f]*' | sed -n 1p)
if [ -n "$item" ]; then
    read -r ix iy < <(xwininfo -id "$item" | awk -F: '/Absolute upper-left X/ { x = $2 }
        /Absolute upper-left Y/ { y = $2 } END { print x + 0, y + 0 }')
    if click_item || click_item || click_item || click_item || click_item; then
        pass "a click on the panel item opens the menu"
    else
        fail "a click on the panel item does not open the menu"
    fi
    xdotool key Escape
    desktop_wait_for 100 eval '! menu_shown' || fail "Escape does not close the menu"
fi
xdotool mousemove 700 200
desktop_watch 2 "$program" || true
moving=$(changing_pixels)
if above "${moving:-0}" 0; then
    pass "the overlay animates: $moving pixels changed"
else
    fail "the overlay does not animate before the pause ($moving pixels changed)"
fi

if open_menu; then
    pass "the hotkey opens the menu"
    # GTK draws it while the overlay animates: its own picture is the light
    # menu, not the grey desktop it was mapped over. (xwd, unlike import,
    # takes no pointer grab, which would close the menu.)
    menu_drawn() {
        xwd -silent -id "$menu_id" | convert xwd:- "$keep/e2e-menu.png" &&
            above "$(convert "$keep/e2e-menu.png" -colorspace Gray -format '%[fx:mean]' info:)" 0.7
    }
    if desktop_wait_for 100 menu_drawn; then
        pass "the menu is drawn"
    else
        fail "the menu window $menu_id is not drawn"
    fi
    # Effect, Intensity, Settings, the special entry, Pause.
    xdotool key --delay 150 Down Down Down Down Down Return
    if desktop_wait_for 50 grep -q '"paused": true' "$prefs"; then
        pass "Pause chosen by keyboard is saved"
    else
        fail "Pause chosen by keyboard is not saved: $(tr -d '\n' <"$prefs")"
        show_log
    fi
    # The overlays are cleared once when the animation stops.
    sleep 1.5
    still=$(changing_pixels)
    if [ "$still" = 0 ] && ! menu_shown; then
        pass "paused: the menu is closed and nothing moves"
    else
        fail "paused: $still pixels still change"
    fi
else
    fail "the hotkey does not open the menu"
    show_log
fi

if open_menu; then
    # Up from no selection picks the last entry: Quit.
    xdotool key --delay 150 Up Return
    status=0
    if desktop_wait_for 100 eval '! desktop_alive "$program"'; then
        wait "$program" || status=$?
        desktop_forget "$program"
        if [ "$status" -eq 0 ]; then
            pass "Quit from the menu: status 0"
        else
            fail "Quit from the menu: status $status"
            show_log
        fi
    else
        fail "Quit from the menu: the program is still running"
        show_log
    fi
else
    fail "the hotkey does not open the menu a second time"
fi

# ----------------------------------------------------- a session bus that hangs
# A session bus that accepts connections and then stays silent, or answers
# only the greeting, must not keep the menu away: GTK then starts without
# its accessibility bridge (which would wait on that bus for good), and the
# log says why. SIGHUP (the terminal closed) then ends the program with
# status 0 and leaves no panel icon file behind.
icon_files() {
    find "$work" ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR"} -name "zuvano-app-$1.png" 2>/dev/null || true
}
for bus_mode in silent greeting; do
    bus="$work/bus-$bus_mode"
    desktop_spawn "bus-$bus_mode" python3 "$here/../../../testsupport/silent_bus.py" "$bus" "$bus_mode"
    bus_pid=$desktop_last
    desktop_wait_for 50 test -S "$bus" || fail "$bus_mode bus: no socket"
    rm -f "$log"
    env -u NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS="unix:path=$bus" "$exe" </dev/null >"$work/program.out" 2>&1 &
    program=$!
    desktop_pids+=("$program")
    # The line comes as GTK starts, after the hotkey is grabbed: the first
    # press opens the menu.
    if desktop_wait_for 300 grep -q "barramento de sessão não responde" "$log" && open_menu; then
        pass "$bus_mode session bus: the menu opens; $(grep -m1 "barramento de sessão" "$log")"
        xdotool key Escape
    else
        fail "$bus_mode session bus: the menu does not open"
        show_log
    fi
    kill -HUP "$program"
    status=0
    if desktop_wait_for 50 eval '! desktop_alive "$program"'; then
        wait "$program" || status=$?
        desktop_forget "$program"
        leftover=$(icon_files "$program")
        if [ "$status" -ne 0 ]; then
            fail "$bus_mode session bus: SIGHUP: status $status, expected 0"
        elif [ -n "$leftover" ]; then
            fail "$bus_mode session bus: SIGHUP left the icon file $leftover"
        else
            pass "$bus_mode session bus: SIGHUP: status 0, no icon file left"
        fi
    else
        fail "$bus_mode session bus: SIGHUP: the program is still running"
        show_log
    fi
    desktop_end "$bus_pid" || true
    desktop_forget "$bus_pid"
done

# Started with its standard streams closed it runs as usual; when the X
# server goes away under it, it ends with status 0 and a log line.
"$exe" <&- >&- 2>&- &
program=$!
desktop_pids+=("$program")
if ! desktop_wait_for 100 grep -q "camada " "$log" || ! desktop_watch 3 "$program"; then
    fail "started with closed standard streams, it did not run (status ${desktop_status:-?})"
    show_log
else
    streams=$(for fd in 0 1 2; do readlink "/proc/$program/fd/$fd" || echo closed; done | tr '\n' ' ')
    if [ "$streams" = "/dev/null /dev/null /dev/null " ]; then
        pass "started with closed standard streams, it runs with them on /dev/null"
    else
        fail "started with closed standard streams, they became: $streams"
    fi
    desktop_end "$desktop_xvfb" || true
    desktop_forget "$desktop_xvfb"
    if desktop_watch 20 "$program"; then
        fail "the X server is gone and the program still runs"
    elif [ "$desktop_status" -ne 0 ]; then
        fail "X server gone: status $desktop_status, expected 0"
        show_log
    elif ! grep -q "ligação ao servidor X perdida; a terminar" "$log"; then
        fail "X server gone: no log line"
        show_log
    else
        pass "X server gone: status 0; $(grep "servidor X perdida" "$log")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "e2e: $failures check(s) failed; screenshots: $before $after" >&2
    exit 1
fi
echo "e2e: all checks passed; screenshots: $before $after"
