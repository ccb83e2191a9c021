#!/usr/bin/env bash
# Starts a program under Xvfb and saves a screenshot of the screen.
#   scripts/screenshot.sh OUT.png [PROGRAM [ARGS...]]   (default program: the viewer)
# Runs with its own TAMSORIN_HOME unless one is set. SCREENSHOT_SCREEN sets the screen
# (default 1280x800x24): one of QT_SCALE_FACTOR=2 needs about 2600x1800x24.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: screenshot.sh OUT.png [PROGRAM [ARGS...]]}
shift || true
[ $# -gt 0 ] || set -- build/bin/TamsorinCloud
export TAMSORIN_HOME=${TAMSORIN_HOME:-$(mktemp -d)}
[ "$(id -u)" != 0 ] || export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 "${SCREENSHOT_SCREEN:-1280x800x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$@" >/dev/null 2>&1 &
app=$!
sleep "${SCREENSHOT_DELAY:-3}"
DISPLAY=$display import -window root "$out"
echo "screenshot: $out"
