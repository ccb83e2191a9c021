#!/usr/bin/env bash
# The user's side of scripts/check-deb.sh, inside the clean root with the package installed: on
# xvfb-run's X server and a session bus of its own, as a desktop session would give it. Checks
# the menu entries, then starts each program from its entry's Exec line and checks that its
# main window comes up and stays, and that nothing it needs was missing.
set -uo pipefail
apps=/usr/share/applications
status=0
. "$(dirname "$0")/wait-main-window.sh"
failed() {
    echo "check-deb: FAIL: $*" >&2
    status=1
}

for id in com.orvantech.Tamsorin.Cloud com.orvantech.Tamsorin.Launcher; do
    out=$(desktop-file-validate "$apps/$id.desktop" 2>&1) || failed "$id.desktop: $out"
    [ -z "$out" ] || failed "$id.desktop: $out"
done

# The trace file is where the data folder is: the config or state folder under $HOME.
trace_text() { find "$HOME" -name trace.txt -exec cat {} + 2>/dev/null; }

# <desktop id> <window title> <file for %f, or empty>
launch() {
    local id=$1 title=$2 file=$3 entry=$apps/$1.desktop args=() word pid line="" log
    log=$HOME/$id.log
    # Exec= as a launcher reads it: %f is the file opened, other field codes drop out.
    for word in $(sed -n 's/^Exec=//p' "$entry" | head -n1); do
        case $word in
            %f | %F | %u | %U) [ -z "$file" ] || args+=("$file") ;;
            %*) ;;
            *) args+=("$word") ;;
        esac
    done
    echo "check-deb: $id: ${args[*]}"
    (cd "$HOME" && exec "${args[@]}") >"$log" 2>&1 &
    pid=$!
    line=$(wait_main_window "${args[0]}" "$title" "$pid" 150 0.2)
    sleep 4
    local before=$status
    if [ -z "$line" ]; then
        failed "$id: no main window \"$title\" of ${args[0]}"
        xwininfo -root -tree | grep -F "(\"${args[0]}\"" >&2
    else
        echo "check-deb: $id: window$line"
    fi
    kill -0 "$pid" 2>/dev/null || failed "$id: ${args[0]} is no longer running"
    if { cat "$log"; trace_text; } | grep -E "Skin::Init|missing|No such file|can't (open|read)|cannot (open|load)|Could not (load|find)|not found" >&2; then
        failed "$id: something was missing (above)"
    fi
    if [ -n "$file" ] && ! trace_text | grep -qF "Open $file"; then
        failed "$id: the file from the command line was not opened"
    fi
    if [ "$status" != "$before" ]; then
        echo "--- output of ${args[0]}:" >&2
        cat "$log" >&2
        echo "--- trace:" >&2
        trace_text >&2
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    find "$HOME" -name trace.txt -delete
}

launch com.orvantech.Tamsorin.Cloud TamsorinCloud "$HOME/clip.mp4"
launch com.orvantech.Tamsorin.Launcher Tamsorin ""
exit "$status"
