#!/usr/bin/env bash
# Starts the cloud service simulator (tools/cloudsim); arguments go to `python3 -m cloudsim`
# (see --help). With --background first it starts detached, waits until it listens and prints
# its process id; a non-zero exit status means it did not start (its output goes to stderr).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PYTHONPATH="$root/tools${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1

if [ "${1:-}" != "--background" ]; then
    exec python3 -m cloudsim "$@"
fi
shift
out=$(mktemp)
python3 -m cloudsim "$@" >"$out" 2>&1 &
pid=$!
# Making recordings (--make-media) on a first start takes a while.
for _ in $(seq 1 1200); do
    if grep -q '^cloudsim ready ' "$out"; then
        rm -f "$out"
        echo "$pid"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        cat "$out" >&2
        rm -f "$out"
        exit 1
    fi
    sleep 0.1
done
echo "start-sim: no ready line after 120 s" >&2
kill "$pid" 2>/dev/null || true
cat "$out" >&2
rm -f "$out"
exit 1
