# A private virtual desktop for `make run`, the end-to-end test and the CPU
# measurement: Xvfb on a free display number, openbox as window manager,
# xcompmgr as compositing manager (the overlays are transparent only under
# one) and ordinary client windows. Source this file from bash.
#
# Every process started here is remembered by its pid; desktop_stop ends them
# in reverse order (SIGTERM, then SIGKILL after a grace time) and is meant to
# be called from the caller's EXIT trap, so nothing is left behind on failure.

desktop_pids=()
desktop_dir=""

desktop_fail() {
    echo "desktop: $*" >&2
    return 1
}

# desktop_fail_tool NAME LOG: reports that a tool did not come up, with the
# end of its own log, which goes with the temporary folder.
desktop_fail_tool() {
    local log="$desktop_dir/$2"
    echo "desktop: $1 did not start" >&2
    if [ -s "$log" ]; then
        echo "desktop: the end of $1's log:" >&2
        tail -n 20 "$log" | sed 's/^/    /' >&2 || true
    else
        echo "desktop: $1's log is empty" >&2
    fi
    return 1
}

# desktop_output_has TEXT COMMAND...: true when the command succeeds and its
# output holds TEXT. The output is read whole before it is matched: with
# `pipefail`, a pipe into a quiet grep fails whenever grep stops reading
# first and the command dies of SIGPIPE on its next write.
desktop_output_has() {
    local text=$1 out
    shift
    out=$("$@" 2>/dev/null) || return 1
    [[ $out == *"$text"* ]]
}

# Polls a command until it succeeds; fails after `tenths` tenths of a second.
desktop_wait_for() {
    local tenths=$1
    shift
    local i
    for ((i = 0; i < tenths; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

desktop_alive() { kill -0 "$1" 2>/dev/null; }

# Ends one process started here and reaps it. Prints nothing; returns the
# process's exit status when it ended on the SIGTERM.
desktop_end() {
    local pid=$1 i
    if desktop_alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            desktop_alive "$pid" || break
            sleep 0.1
        done
        if desktop_alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    wait "$pid" 2>/dev/null
}

# Starts a command in the background, logging to $desktop_dir/<name>.log, and
# remembers it. The pid is left in $desktop_last.
desktop_spawn() {
    local name=$1
    shift
    "$@" >"$desktop_dir/$name.log" 2>&1 &
    desktop_last=$!
    desktop_pids+=("$desktop_last")
}

# desktop_start WIDTHxHEIGHT [folder]: starts Xvfb, openbox and xcompmgr and
# exports DISPLAY. Logs go to the folder (a new temporary one by default,
# removed by desktop_stop).
desktop_start() {
    local size=$1
    if [ -n "${2:-}" ]; then
        desktop_dir=$2
        desktop_own_dir=0
        mkdir -p "$desktop_dir"
    else
        desktop_dir=$(mktemp -d "${TMPDIR:-/tmp}/zuvano-desktop.XXXXXX")
        desktop_own_dir=1
    fi
    local tool
    for tool in Xvfb openbox xcompmgr xprop xwininfo; do
        command -v "$tool" >/dev/null || desktop_fail "$tool is missing (run scripts/setup)" || return 1
    done

    # -displayfd makes Xvfb choose a free display number and write it once
    # it accepts connections.
    local number_file="$desktop_dir/display"
    : >"$number_file"
    "Xvfb" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
        +extension Composite +extension RANDR 3>"$number_file" >"$desktop_dir/xvfb.log" 2>&1 &
    desktop_xvfb=$!
    desktop_pids+=("$desktop_xvfb")
    if ! desktop_wait_for 100 grep -q . "$number_file"; then
        desktop_fail_tool Xvfb xvfb.log || return 1
    fi
    export DISPLAY=":$(head -n1 "$number_file")"

    desktop_spawn openbox openbox --sm-disable
    desktop_wm=$desktop_last
    if ! desktop_wait_for 100 desktop_wm_ready; then
        desktop_fail_tool openbox openbox.log || return 1
    fi
    desktop_spawn xcompmgr xcompmgr
    desktop_compositor=$desktop_last
    if ! desktop_wait_for 100 desktop_compositor_ready; then
        desktop_fail_tool xcompmgr xcompmgr.log || return 1
    fi
}

# desktop_tray: starts trayer, a panel with an XEmbed system tray, along the
# top right, and waits until its panel is shown.
desktop_tray() {
    command -v trayer >/dev/null || desktop_fail "trayer is missing (run scripts/setup)" || return 1
    desktop_spawn trayer trayer --edge top --align right --widthtype pixel --width 96 --height 32 \
        --transparent false --tint 0xd8d8d8 --expand false
    desktop_tray_pid=$desktop_last
    if ! desktop_wait_for 100 desktop_tray_ready; then
        desktop_fail_tool trayer trayer.log || return 1
    fi
}

desktop_tray_ready() {
    desktop_alive "$desktop_tray_pid" && desktop_output_has '("panel" "trayer")' xwininfo -root -tree
}

# desktop_tray_holds CLASS: true when the tray holds a window of that class.
desktop_tray_holds() {
    xwininfo -root -tree | awk -v class="(\"$1\"" '
        /\("panel" "trayer"\)/ { depth = index($0, "0x"); inside = 1; next }
        inside && index($0, "0x") && index($0, "0x") <= depth { inside = 0 }
        inside && index($0, class) { found = 1 }
        END { exit !found }'
}

desktop_wm_ready() { desktop_output_has 'window id' xprop -root _NET_SUPPORTING_WM_CHECK; }

# xcompmgr names its selection-owner window "xcompmgr" when it takes the
# compositing-manager selection.
desktop_compositor_ready() {
    desktop_alive "$desktop_compositor" && desktop_output_has '"xcompmgr"' xwininfo -root -children
}

# The client windows the window manager manages, one id a line.
desktop_clients() {
    xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true
}

# desktop_window NAME COMMAND...: starts an X client and waits until the
# window manager manages its window; the window's id is left in
# $desktop_window_id.
desktop_window() {
    local name=$1
    shift
    local before
    before=$(desktop_clients)
    desktop_spawn "$name" "$@"
    local pid=$desktop_last i id
    # Up to 30 s: a loaded machine (every test at once, the sanitizers) can
    # take a while to start a client.
    for ((i = 0; i < 300; i++)); do
        desktop_alive "$pid" || desktop_fail_tool "$name" "$name.log" || return 1
        for id in $(desktop_clients); do
            if ! grep -qx "$id" <<<"$before"; then
                desktop_window_id=$id
                # Managed; wait until it is mapped too.
                desktop_wait_for 50 desktop_viewable "$id" && return 0
                desktop_fail "$name's window was not shown" || return 1
            fi
        done
        sleep 0.1
    done
    desktop_fail "$name's window did not appear"
}

desktop_viewable() { desktop_output_has 'IsViewable' xwininfo -id "$1"; }

# desktop_toplevel ID: prints the id of the root's child that holds the
# window (its frame once the window manager has reparented it).
desktop_toplevel() {
    local id=$1 parent root
    root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    while :; do
        parent=$(xwininfo -id "$id" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        if [ -z "$parent" ] || [ "$parent" = "$root" ]; then break; fi
        id=$parent
    done
    echo "$id"
}

# desktop_frame ID: prints "x y w h" of the window's frame (the window with
# the decorations the window manager adds), in root coordinates.
desktop_frame() {
    local id=$1 x y w h l r t b info
    info=$(xwininfo -id "$id") || return 1
    x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
    h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
    read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*' | tr -d ,)
    echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}

# desktop_watch SECONDS PID: waits while the process runs, at most SECONDS.
# Fails, leaving its exit status in $desktop_status, when it ends sooner.
desktop_watch() {
    local end=$((SECONDS + $1)) pid=$2
    while ((SECONDS < end)); do
        if ! desktop_alive "$pid"; then
            desktop_status=0
            wait "$pid" || desktop_status=$?
            desktop_forget "$pid"
            return 1
        fi
        sleep 0.5
    done
}

# Forgets a process that the caller has ended and reaped itself.
desktop_forget() {
    local pid=$1 i
    for i in "${!desktop_pids[@]}"; do
        if [ "${desktop_pids[i]}" = "$pid" ]; then unset 'desktop_pids[i]'; fi
    done
    desktop_pids=("${desktop_pids[@]}")
}

# Ends everything started here, newest first, and removes the temporary
# folder when this file made it.
desktop_stop() {
    local i
    for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
        desktop_end "${desktop_pids[i]}" || true
    done
    desktop_pids=()
    if [ "${desktop_own_dir:-0}" = 1 ] && [ -n "$desktop_dir" ]; then
        rm -rf "$desktop_dir"
    fi
    desktop_dir=""
}
