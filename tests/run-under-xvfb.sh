#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb on a free display), so windows, OpenGL and
# screen grabs are real. The server ends with the program, however the program ends.
set -euo pipefail
dir=$(mktemp -d)
exec 3>"$dir/display"
setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
for _ in $(seq 1 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$dir/display" ] || { echo "run-under-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
export QT_QPA_PLATFORM=xcb TAMSORIN_UNDER_XVFB=1
# Not exec: the trap must still end the server. The program dies with this script too (ctest
# kills the script, not the program, at a time-out).
setpriv --pdeathsig KILL -- "$@" &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT
status=0
wait "$child" || status=$?
exit "$status"
