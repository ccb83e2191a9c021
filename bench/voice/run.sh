#!/usr/bin/env bash
# Two-way voice: the longest stall of the UI thread (largest gap between ticks of a 1 ms timer on
# it), ours (CMicCtrl; the RTMP session on the link's thread) against the old design (the same
# RTMP calls on the UI thread) in the same process, in three scenarios:
#  1. connect, publish, TALK_MS of talk, stop, against the simulator's relay;
#  2. the relay cuts the publishing connection 1 s into the talk (until the talk has ended);
#  3. a relay that takes the TCP connection and never answers (ours: Abort after 3 s; the old
#     design waits for the receive time-out, 30 s).
# The microphone is a private PulseAudio server's sine source (MIC=sine), or a tone played into
# its null sink with the monitor as the input (MIC=paced: sound every 64 ms, as from a card).
#   bench/voice/run.sh     (BUILD=build-bench, RUNS=3, TALK_MS=3000, SCENARIOS=123, MIC=sine)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-3}
TALK_MS=${TALK_MS:-3000}
SCENARIOS=${SCENARIOS:-123}
MIC=${MIC:-sine}
PSN=TSDEMO000001
EMAIL=demo@tamsorin.test

for tool in pulseaudio pactl curl sha256sum; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tamsorin-voice-bench >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/voicebench.XXXXXX")
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

SIM=$(scripts/start-sim.sh --background --state-dir "$WORK/sim" --watch-pid $$)
PIDS+=("$SIM")
json() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))$1)" "$WORK/sim/sim.json"; }
CONTROL=$(json '["control"]')
CA=$(json '["ca_file"]')
ACCOUNT=$(json '["urls"]["account"]')
PASSWD=$(printf '%s' demo1234 | sha256sum | cut -d' ' -f1 | tr a-f A-F)
TOKEN=$(curl -sf --cacert "$CA" --data-urlencode "email=$EMAIL" -d "passwd=$PASSWD" \
    -d mobile_uuid=VOICEBENCH -d mobile_name=voicebench "$ACCOUNT/app/user_login.php" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["user_token"])')
VOICE=$(json '["rtmps"]["voice"]' | sed -e "s/{email}/demo%40tamsorin.test/" \
    -e "s/{user_token}/$TOKEN/" -e "s/{psn}/$PSN/")

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$ROOT/$BUILD/bin/tamsorin-voice-bench" \
    --voice "$VOICE" --control "$CONTROL" --setup "$WORK/sim/setup.ini" \
    --trace "$WORK/trace.txt" --runs "$RUNS" --talk-ms "$TALK_MS" --scenarios "$SCENARIOS" \
    --mic "$MIC" || status=$?
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -s "$WORK/trace.txt" ]; then
    echo "the program's trace lines, counted:"
    sed 's/^\[[^]]*\] //' "$WORK/trace.txt" | sed 's/[0-9]\{4,\}/N/g' | sort | uniq -c | sed 's/^/  /'
fi
exit "$status"
