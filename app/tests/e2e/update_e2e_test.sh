#!/usr/bin/env bash
# End-to-end test of a self-update, on a private virtual desktop (Xvfb,
# openbox, xcompmgr):
#
#  1. Builds the bundle twice in a build folder of its own: version 0.1.0 with
#     a signing key made for this run, then version 0.2.0, packed as an update
#     package. Only the program is built there (no tests, no benchmarks), and
#     the folder is kept between runs, so later runs only rebuild what the
#     version and the key change.
#  2. A local HTTP server offers 0.2.0 in a manifest signed with that key.
#  3. The 0.1.0 bundle runs from a temporary install folder, pointed at the
#     server with ZUVANO_UPDATE_URL. Its first update check comes with its
#     first 30-second tick, so each run waits about half a minute.
#  4. It must stage the update and offer "Restart to update (version 0.2.0)"
#     in its menu; the menu, opened with the hotkey, chooses it from the
#     keyboard. The 0.1.0 process must end with status 0, 0.2.0 must start
#     from the same path and log "Zuvano App 0.2.0", and its start-up step
#     must leave no version folder and no "ready.json" behind. 0.1.0 runs
#     with SIGHUP ignored, as `nohup` starts it, and so must 0.2.0: it
#     outlives a SIGHUP.
#  5. The same with a package whose digest does not match the manifest:
#     nothing is staged, and 0.1.0 stays installed and running.
#
# usage: update_e2e_test.sh BUILD_FOLDER
# BUILD_FOLDER is where the test keeps its own build folder and, on failure,
# the logs. Exit status 77 (skipped) when a tool it needs is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
keep=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
for tool in cmake ninja openssl python3 xdotool Xvfb openbox xcompmgr; do
    if ! command -v "$tool" >/dev/null; then
        echo "update e2e: $tool is missing; skipped"
        exit 77
    fi
done
. "$source_dir/scripts/desktop.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zuvano-update-e2e.XXXXXX")
server_pid=""
cleanup() {
    # Defined further down; a failure before that has no program to stop.
    if declare -F stop_installed >/dev/null; then stop_installed; fi
    desktop_stop
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    if [ -n "${ZUVANO_E2E_KEEP:-}" ]; then echo "update e2e: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
pass() { echo "update e2e: ok: $*"; }
fail() {
    echo "update e2e: FAILED: $*" >&2
    failures=$((failures + 1))
}
step() { echo "update e2e: $*"; }
# check PASSED FAILED COMMAND...: one check, by the command's status.
check() {
    local passed=$1 failed=$2
    shift 2
    if "$@"; then pass "$passed"; else fail "$failed"; fi
}

# ---------------------------------------------------------------- the builds
# A signing key for this run; the program carries its public half.
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
public_key=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64)

build="$keep/update-e2e-build"
build_bundle() {
    local version=$1
    step "building the $version bundle in $build"
    cmake -S "$source_dir" -B "$build" -G Ninja -DZUVANO_VERSION="$version" \
        -DZUVANO_UPDATE_PUBLIC_KEY="$public_key" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; return 1; }
    cmake --build "$build" --target bundle -j "${ZUVANO_E2E_JOBS:-3}" >"$work/build.log" 2>&1 ||
        { tail -n 50 "$work/build.log" >&2; return 1; }
}
build_bundle 0.1.0
mkdir -p "$work/v0.1.0"
cp -a "$build/Zuvano App.app" "$work/v0.1.0/"
build_bundle 0.2.0
new_program="$work/zuvano-app-0.2.0"
cp "$build/Zuvano App.app/Contents/MacOS/zuvano-app" "$new_program"
package="$build/zuvano-app-0.2.0.zip"
grep -E '^(size|sha256):' "$work/build.log" | sed 's/^/update e2e: package /'

# ---------------------------------------------------------------- the server
# Two update addresses on one server: "good" offers the package as it is,
# "bad" announces a digest that does not match it.
serve="$work/serve"
mkdir -p "$serve/good/updates" "$serve/good/pkg" "$serve/bad/updates" "$serve/bad/pkg"
cp "$package" "$serve/good/pkg/zuvano-app-0.2.0.zip"
cp "$package" "$serve/bad/pkg/zuvano-app-0.2.0.zip"
digest=$(sha256sum "$package" | cut -d' ' -f1)
size=$(stat -c %s "$package")
other_digest=$(printf 'not the package' | sha256sum | cut -d' ' -f1)

# publish FOLDER DIGEST: writes FOLDER/updates/latest.json, the envelope of a
# manifest offering 0.2.0, signed with this run's key.
publish() {
    local folder=$1 sha=$2
    printf '{"v":1,"version":"0.2.0","linux":{"path":"pkg/zuvano-app-0.2.0.zip","sha256":"%s","size":%s}}' \
        "$sha" "$size" >"$folder/manifest.json"
    openssl pkeyutl -sign -inkey "$work/key.pem" -rawin -in "$folder/manifest.json" -out "$folder/manifest.sig"
    python3 - "$folder" <<'EOF'
import base64, json, sys
folder = sys.argv[1]
def url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
manifest = open(folder + "/manifest.json", "rb").read()
signature = open(folder + "/manifest.sig", "rb").read()
with open(folder + "/updates/latest.json", "w") as out:
    json.dump({"manifest": url(manifest), "signature": url(signature)}, out)
EOF
}
publish "$serve/good" "$digest"
publish "$serve/bad" "$other_digest"

coproc server { exec python3 "$source_dir/testsupport/http_server.py" "$serve"; }
server_pid=$server_PID
read -r port <&"${server[0]}"
step "update server on 127.0.0.1:$port"

# ---------------------------------------------------------------- the runs
desktop_start 1280x800 "$work/desktop"

installed_pid=""
# Ends the installed program that is running now (not a child of this shell
# once it has replaced itself) and waits until it is gone; its exit status
# when it is this shell's child.
stop_installed() {
    local pid=$installed_pid i
    [ -n "$pid" ] || return 0
    installed_pid=""
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        [ -e "/proc/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The pid of a running process whose executable is the given file.
pid_running() {
    local exe=$1 proc
    for proc in /proc/[0-9]*; do
        if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$exe" ]; then
            echo "${proc#/proc/}"
            return 0
        fi
    done
    return 1
}

# Waits at most SECONDS for a line in a file.
wait_for_line() {
    local seconds=$1 text=$2 file=$3
    desktop_wait_for $((seconds * 10)) grep -qF -- "$text" "$file"
}

show_logs() {
    local name
    for name in program.out zuvano.log; do
        echo "--- $name" >&2
        cat "$run/$name" >&2 2>/dev/null || true
    done
    echo "--- $run/state/Zuvano App/zuvano.log" >&2
    cat "$run/state/Zuvano App/zuvano.log" >&2 2>/dev/null || true
    echo "---" >&2
}

# start_run NAME ADDRESS: a fresh home and install folder with the 0.1.0
# bundle; starts it pointed at the address.
start_run() {
    run="$work/$1"
    mkdir -p "$run/home" "$run/config" "$run/state" "$run/data" "$run/cache" "$run/Applications"
    cp -a "$work/v0.1.0/Zuvano App.app" "$run/Applications/"
    app="$run/Applications/Zuvano App.app"
    exe="$app/Contents/MacOS/zuvano-app"
    log="$run/state/Zuvano App/zuvano.log"
    updates="$run/data/Zuvano App/updates"
    # Only what the test reads beyond the usual lines: the update entry's text.
    (
        export HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_STATE_HOME="$run/state"
        export XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache"
        export ZUVANO_UPDATE_URL="http://127.0.0.1:$port/$2"
        export ZUVANO_LOG="zuvano_app=info,zuvano_render=info,webgpu=warn,zuvano_app::tray=debug"
        unset ZUVANO_STATS ZUVANO_SERVER ZUVANO_LOG_STYLE
        # As `nohup` starts it.
        trap '' HUP
        exec "$exe" </dev/null >"$run/program.out" 2>&1
    ) &
    installed_pid=$!
    if ! wait_for_line 60 "Zuvano App 0.1.0" "$log"; then
        fail "$1: 0.1.0 did not start"
        show_logs
        return 1
    fi
}

# ---- a good package: the update is installed and the new version starts
start_run good good
step "good: waiting for the first update check (about 30 s)"
if wait_for_line 120 "entrada da atualização: Restart to update (version 0.2.0)" "$log"; then
    pass "good: 0.1.0 staged 0.2.0 and its menu offers \"Restart to update (version 0.2.0)\""
else
    fail "good: no \"Restart to update (version 0.2.0)\" entry in the menu"
    show_logs
    exit 1
fi
cp "$log" "$run/zuvano.log"
old_pid=$installed_pid

# The hotkey opens the menu at the pointer (a new window on the screen); Up
# from no selection picks the last entry (Quit), Up again the update entry
# just above it.
viewable_windows() {
    local id
    for id in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do
        if desktop_output_has IsViewable xwininfo -id "$id"; then echo "$id"; fi
    done
}
menu_shown() { [ -n "$(comm -13 <(echo "$windows_before" | sort) <(viewable_windows | sort))" ]; }
xdotool mousemove 640 400
windows_before=$(viewable_windows)
xdotool key ctrl+alt+super+k
# The first pop-up builds the menu's window: seconds on a loaded machine.
if desktop_wait_for 300 menu_shown; then
    xdotool key Up Up Return
else
    fail "good: the hotkey did not open the menu"
fi

status=""
for ((i = 0; i < 300; i++)); do
    if ! kill -0 "$old_pid" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$old_pid/stat" 2>/dev/null)" = Z ]; then
        status=0
        wait "$old_pid" || status=$?
        break
    fi
    sleep 0.1
done
installed_pid=""
if [ "$status" = 0 ]; then
    pass "good: the 0.1.0 process ended with status 0"
else
    fail "good: the 0.1.0 process did not end with status 0 (${status:-still running})"
    installed_pid=$old_pid
    show_logs
fi

if wait_for_line 60 "Zuvano App 0.2.0" "$log"; then
    pass "good: the new copy logged \"Zuvano App 0.2.0\""
else
    fail "good: no \"Zuvano App 0.2.0\" in the log"
    show_logs
fi
if new_pid=$(pid_running "$exe"); then
    installed_pid=$new_pid
    pass "good: 0.2.0 runs from the same path ($exe, pid $new_pid)"
    kill -HUP "$new_pid"
    sleep 2
    # Not our child: once ended it may stay a zombie until init reaps it.
    running() { [ -e "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }
    check "good: 0.2.0 outlives a SIGHUP, ignored as it was for 0.1.0" \
        "good: 0.2.0 ended on a SIGHUP that 0.1.0 had ignored" running "$new_pid"
else
    fail "good: nothing runs from $exe"
fi
check "good: the installed bundle is 0.2.0" "good: the installed bundle is not 0.2.0" \
    cmp -s "$exe" "$new_program"
check "good: the install folder holds only the bundle" \
    "good: the install folder holds: $(cd "$run/Applications" && ls -A | tr '\n' ' ')" \
    test "$(cd "$run/Applications" && ls -A)" = "Zuvano App.app"
nothing_staged() { [ ! -e "$updates/0.2.0" ] && [ ! -e "$updates/ready.json" ]; }
check "good: no version folder and no ready.json left" \
    "good: the start-up step left $(ls -A "$updates" 2>/dev/null | tr '\n' ' ')" nothing_staged
stop_installed

# ---- a package whose digest does not match: nothing changes
start_run bad bad
step "bad: waiting for the first update check (about 30 s)"
if wait_for_line 120 "atualizações: o pacote não confere com o manifesto" "$log"; then
    pass "bad: the check refused the package"
else
    fail "bad: the check did not refuse the package"
    show_logs
fi
check "bad: the menu offers no update" "bad: the menu offers an update" \
    test -z "$(grep -F "entrada da atualização" "$log")"
check "bad: nothing staged" "bad: something was staged: $(ls -A "$updates" 2>/dev/null | tr '\n' ' ')" \
    nothing_staged
still_installed() {
    cmp -s "$exe" "$work/v0.1.0/Zuvano App.app/Contents/MacOS/zuvano-app" && pid_running "$exe" >/dev/null
}
check "bad: 0.1.0 is still installed and running" "bad: 0.1.0 is not installed and running" still_installed
bad_pid=$installed_pid
installed_pid=""
kill -TERM "$bad_pid"
status=0
wait "$bad_pid" || status=$?
if [ "$status" -eq 0 ]; then
    pass "bad: 0.1.0 quit with status 0"
else
    fail "bad: 0.1.0 quit with status $status"
fi

if [ "$failures" -ne 0 ]; then
    echo "update e2e: $failures check(s) failed" >&2
    exit 1
fi
echo "update e2e: all checks passed"
