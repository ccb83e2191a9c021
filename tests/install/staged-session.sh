#!/usr/bin/env bash
# On the X server of run-under-xvfb.sh: starts each staged program, waits for its main window
# (the skin's failure message box has the same title but is small: a main window is at least
# 800 x 600), checks that it stays up and warned of nothing missing, then ends it.
#   staged-session.sh <staged bin folder> <scratch folder>
set -uo pipefail
bin=$1
scratch=$2
status=0
. "$(dirname "$0")/../../scripts/wait-main-window.sh"

# <program> <window title>
check() {
    local program=$1 title=$2 err=$scratch/$1.stderr line="" pid failed=0
    "$bin/$program" >"$err" 2>&1 &
    pid=$!
    line=$(wait_main_window "$program" "$title" "$pid" 300 0.1)
    sleep 2
    if [ -z "$line" ]; then
        echo "FAIL: $program: no main window \"$title\"; its windows:" >&2
        xwininfo -root -tree | grep -F "(\"$program\"" >&2
        failed=1
    elif ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: $program ended after its window appeared" >&2
        failed=1
    fi
    if grep -E "Skin::Init|missing|No such file|can't (open|read)" "$err" >&2; then
        echo "FAIL: $program warned of missing files (above)" >&2
        failed=1
    fi
    if ((failed)); then
        echo "--- $program stderr:" >&2
        cat "$err" >&2
        status=1
    else
        echo "$program: $line"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

check TamsorinCloud TamsorinCloud
check TamsorinLauncher Tamsorin
exit "$status"
