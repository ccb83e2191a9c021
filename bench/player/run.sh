#!/usr/bin/env bash
# The live-view player against mpv and ffplay on the simulator's 1080p30 H.264+AAC live stream
# (camera TSDEMO000001 with "hd"), everything on one private X server (Xvfb; OpenGL is Mesa's
# llvmpipe for all) with sound into the null sink of a private PulseAudio server:
#  1. time to the first picture on the X screen, median of RUNS: ours from the double-click on the
#     camera's row in the running, signed-in viewer; the peers from the start of their process
#     (they have nothing to start from earlier). The screen is read the same way for all
#     (tamsorin-screen-watch / ScreenWatch), and the peers' windows lie where our player lies, at
#     its size. Peers: ffplay, mpv, and mpv with its own low-latency profile.
#  2. CPU time (user + system, all threads, from /proc) per minute of playing, measured over
#     CPU_SECONDS after WARM seconds of play: the player alone (tamsorin-player-bench, the real
#     player window and presenter) against mpv --vo=gpu, same window size, sound to the null sink;
#     CPU_ROUNDS rounds of each, alternating, averaged.
#  3. peak resident memory (VmHWM) of the player alone playing MEM_SECONDS, and of the whole
#     viewer playing the same stream for as long, beside it.
#   bench/player/run.sh     (BUILD=build-bench, RUNS=5, WARM=5, CPU_SECONDS=30, CPU_ROUNDS=2,
#                            MEM_SECONDS=20)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
WARM=${WARM:-5}
CPU_SECONDS=${CPU_SECONDS:-30}
CPU_ROUNDS=${CPU_ROUNDS:-2}
MEM_SECONDS=${MEM_SECONDS:-20}
PSN=TSDEMO000001

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v mpv >/dev/null; then
    as_root apt-get install -y --no-install-recommends mpv >/dev/null
fi
for tool in ffplay Xvfb pulseaudio pactl curl; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tamsorin-viewer-bench tamsorin-player-bench \
    tamsorin-screen-watch tamsorin-signin tamsorin_resources >/dev/null
BIN=$ROOT/$BUILD/bin

WORK=$(mktemp -d "${TMPDIR:-/tmp}/playerbench.XXXXXX")
PIDS=()
cleanup() {
    [ ! -s "$WORK/mpv.pid" ] || kill "$(cat "$WORK/mpv.pid")" 2>/dev/null || true
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir -p "$WORK/home" "$WORK/run" "$WORK/pulse/home"
chmod 700 "$WORK/run"
export TAMSORIN_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run
# The map pane's page renderer refuses to start its sandbox as root.
[ "$(id -u)" != 0 ] || export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"

# X server.
exec 3>"$WORK/display"
setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -screen 0 1600x1000x24 -br -nolisten tcp -noreset \
    >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
PIDS+=("$XVFB")
exec 3>&-
for _ in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")" QT_QPA_PLATFORM=xcb

# Sound server with nothing but a null sink.
env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS HOME="$WORK/pulse/home" \
    PULSE_RUNTIME_PATH="$WORK/pulse" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --use-pid-file=no --log-target=stderr --load="module-null-sink sink_name=bench" \
    --load="module-native-protocol-unix socket=$WORK/pulse/native auth-anonymous=1" \
    >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
export PULSE_SERVER=unix:$WORK/pulse/native PULSE_COOKIE=$WORK/pulse/home/cookie
for _ in $(seq 200); do pactl set-default-sink bench 2>/dev/null && break; sleep 0.05; done

# Simulator, the demo account signed in, the camera's front lens at 1920x1080, 30/s.
SIM=$(scripts/start-sim.sh --background --state-dir "$WORK/sim" --merge-setup "$WORK/home/setup.ini")
PIDS+=("$SIM")
json() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))$1)" "$WORK/sim/sim.json"; }
CONTROL=$(json '["control"]')
CA=$(json '["ca_file"]')
curl -sf -X POST -d "{\"psn\":\"$PSN\",\"hd\":true}" "$CONTROL/control/rtmp/live" >/dev/null
printf '%s\n' demo1234 | "$BIN/tamsorin-signin" demo@tamsorin.test >/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
after_ms() { sed -n 's/^first picture on screen after \([0-9.]*\) ms.*/\1/p'; }

# Warm-up (not counted): the simulator makes its 1080p source at the first play; the viewer says
# where its player lies and which address it plays.
"$BIN/tamsorin-viewer-bench" --psn "$PSN" >"$WORK/viewer.txt" 2>"$WORK/viewer.err" ||
    { cat "$WORK/viewer.err" >&2; exit 1; }
read -r W H X Y < <(sed -n 's/^player \([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' "$WORK/viewer.txt")
URL=$(sed -n 's/^address //p' "$WORK/viewer.txt")
GEOMETRY="${W}x${H}+${X}+${Y}"

FFPLAY=(ffplay -hide_banner -loglevel error -tls_verify 1 -ca_file "$CA" -x "$W" -y "$H"
    -left "$X" -top "$Y" -noborder)
# llvmpipe is a software renderer, which mpv only takes when told to (--gpu-sw).
MPV=(mpv --no-config --really-quiet --vo=gpu --gpu-sw --gpu-api=opengl --gpu-context=x11egl
    --ao=pulse --geometry="$GEOMETRY" --no-border --tls-verify --tls-ca-file="$CA")
PEERS=("ffplay" "mpv" "mpv --profile=low-latency")
# A peer's time to its first picture, in ms; empty when it showed none.
watch_peer() {
    local watch=("$BIN/tamsorin-screen-watch" --)
    {
        case "$1" in
            ffplay) "${watch[@]}" "${FFPLAY[@]}" "$URL" ;;
            mpv) "${watch[@]}" "${MPV[@]}" "$URL" ;;
            *) "${watch[@]}" "${MPV[@]}" --profile=low-latency "$URL" ;;
        esac || true
    } | after_ms
}
for p in "${PEERS[@]}"; do watch_peer "$p" >/dev/null; done

# The machine may be shared: what else ran is part of the figures.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "1. time to the first picture on screen, 1080p30 live, ${W}x${H} window, $RUNS runs each"
declare -A times
ours=()
for i in $(seq "$RUNS"); do
    "$BIN/tamsorin-viewer-bench" --psn "$PSN" >"$WORK/viewer.txt" 2>"$WORK/viewer.err" ||
        { cat "$WORK/viewer.err" >&2; exit 1; }
    ours+=("$(after_ms <"$WORK/viewer.txt")")
    sed -n 's/^first picture on screen after [0-9.]* ms (\(.*\))$/     ours, run '"$i"': \1/p' "$WORK/viewer.txt"
    URL=$(sed -n 's/^address //p' "$WORK/viewer.txt")
    for p in "${PEERS[@]}"; do
        t=$(watch_peer "$p")
        [ -n "$t" ] || { echo "run.sh: $p showed no picture" >&2; exit 1; }
        times[$p]="${times[$p]:-} $t"
    done
done
o_ttfp=$(printf '%s\n' "${ours[@]}" | median)
printf '  %-52s %8s ms   runs: %s\n' "ours (double-click to picture)" "$o_ttfp" "${ours[*]}"
best_peer=""
best_ttfp=""
for p in "${PEERS[@]}"; do
    m=$(printf '%s\n' ${times[$p]} | median)
    printf '  %-52s %8s ms   runs:%s\n' "$p (process start to picture)" "$m" "${times[$p]}"
    if [ -z "$best_ttfp" ] || awk -v a="$m" -v b="$best_ttfp" 'BEGIN {exit !(a < b)}'; then
        best_peer=$p
        best_ttfp=$m
    fi
done
r_ttfp=$(awk -v o="$o_ttfp" -v f="$best_ttfp" 'BEGIN {printf "%.2f", o / f}')
echo "  ratio ours / fastest peer ($best_peer): $r_ttfp (target: at most 1)"

# CPU ticks (1/100 s) of a process, and of each of its threads: "label ticks" lines, the main
# thread labelled "main" (its name is the process's, as is our read thread's).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
thread_ticks() {
    for t in /proc/"$1"/task/*; do
        local tid=${t##*/} name
        name=$(tr ' ' '_' <"$t/comm")
        [ "$tid" = "$1" ] && name=main
        echo "$tid $name $(awk '{print $14 + $15}' "$t/stat")"
    done 2>/dev/null
}
# Plays WARM seconds, then measures CPU_SECONDS; prints the process's CPU seconds per minute and
# writes the per-thread breakdown and the X server's share to $2.
cpu_window() {
    local pid=$1 out=$2 a b xa xb
    sleep "$WARM"
    thread_ticks "$pid" >"$out.a"
    a=$(ticks "$pid")
    xa=$(ticks "$XVFB")
    sleep "$CPU_SECONDS"
    b=$(ticks "$pid")
    xb=$(ticks "$XVFB")
    thread_ticks "$pid" >"$out.b"
    awk -v s="$CPU_SECONDS" 'NR == FNR {a[$1] = $3; next}
        {d[$2] += $3 - a[$1]} END {for (k in d) if (d[k] > 0) printf "%s %.2f\n", k, d[k] / 100 * 60 / s}' \
        "$out.a" "$out.b" | sort -k2 -nr | awk '{printf "%s %s s/min, ", $1, $2}' >"$out"
    echo "(X server meanwhile: $(awk -v t=$((xb - xa)) -v s="$CPU_SECONDS" 'BEGIN {printf "%.2f", t / 100 * 60 / s}') s/min)" >>"$out"
    awk -v t=$((b - a)) -v s="$CPU_SECONDS" 'BEGIN {printf "%.2f", t / 100 * 60 / s}'
}

echo "2. CPU time per minute of the 1080p30 live stream in a ${W}x${H} window, measured over ${CPU_SECONDS} s after ${WARM} s, ${CPU_ROUNDS} rounds each, alternating"
# Ours: the player alone; $1 names the round's files, the rest go to the program.
ours_cpu() {
    local name=$1 pid
    shift
    "$BIN/tamsorin-player-bench" "$URL" --window "$GEOMETRY" --seconds $((WARM + CPU_SECONDS + 2)) \
        "$@" >"$WORK/$name.txt" &
    pid=$!
    cpu_window "$pid" "$WORK/$name-threads"
    wait "$pid"
}
# mpv; also notes its frame rate, dropped frames and peak resident memory in $WORK/$1.txt.
mpv_cpu() {
    local pid
    rm -f "$WORK/mpv.sock"
    "${MPV[@]}" --input-ipc-server="$WORK/mpv.sock" "$URL" >/dev/null &
    pid=$!
    echo "$pid" >"$WORK/mpv.pid"  # runs in a subshell: the clean-up finds it here
    cpu_window "$pid" "$WORK/$1-threads"
    python3 - "$WORK/mpv.sock" >"$WORK/$1.txt" <<'EOF2'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rwb")
out = []
for i, prop in enumerate(["estimated-vf-fps", "frame-drop-count", "vo-drop-frame-count"]):
    f.write((json.dumps({"command": ["get_property", prop], "request_id": i}) + "\n").encode())
    f.flush()
    while True:
        r = json.loads(f.readline())
        if r.get("request_id") == i:
            break
    out.append("%s %s" % (prop, r.get("data")))
print("played: " + ", ".join(out))
EOF2
    awk '/^VmHWM:/ {print "peak resident " $2 " KiB"}' "/proc/$pid/status" >>"$WORK/$1.txt"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
mean() { awk '{t += $1} END {printf "%.2f", t / NR}'; }
o_runs=()
m_runs=()
for r in $(seq "$CPU_ROUNDS"); do
    o_runs+=("$(ours_cpu "ours-cpu$r")")
    m_runs+=("$(mpv_cpu "mpv-cpu$r")")
done
o_cpu=$(printf '%s\n' "${o_runs[@]}" | mean)
m_cpu=$(printf '%s\n' "${m_runs[@]}" | mean)
r_cpu=$(awk -v o="$o_cpu" -v m="$m_cpu" 'BEGIN {printf "%.2f", o / m}')
m_hwm=$(sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p' "$WORK/mpv-cpu$CPU_ROUNDS.txt")
printf '  %-6s %6s s/min   rounds: %s\n' ours "$o_cpu" "${o_runs[*]}"
printf '  %-6s %6s s/min   rounds: %s\n' mpv "$m_cpu" "${m_runs[*]}"
echo "  ratio ours / mpv: $r_cpu (target: at most 1.2)"
echo "  by thread, s/min, last round:"
echo "    ours: $(cat "$WORK/ours-cpu$CPU_ROUNDS-threads")"
sed -n 's/^\(presenter\|played\)/          \1/p' "$WORK/ours-cpu$CPU_ROUNDS.txt"
echo "    mpv:  $(cat "$WORK/mpv-cpu$CPU_ROUNDS-threads")"
sed -n 's/^played/          played/p' "$WORK/mpv-cpu$CPU_ROUNDS.txt"
# For reference: ours with the OpenGL presenter forced (setup.ini [player] presenter=opengl); the
# probe passes Xvfb's software OpenGL over for raster, which is what ours above uses.
cp "$WORK/home/setup.ini" "$WORK/raster.ini"
printf '\n[player]\npresenter=opengl\n' >>"$WORK/raster.ini"
raster_cpu=$(ours_cpu raster-cpu --settings "$WORK/raster.ini")
echo "  for reference, ours with the OpenGL presenter forced: $raster_cpu s/min"
echo "    $(cat "$WORK/raster-cpu-threads")"
sed -n 's/^\(presenter\|played\)/          \1/p' "$WORK/raster-cpu.txt"

echo "3. peak resident memory playing the 1080p30 live stream for ${MEM_SECONDS} s"
"$BIN/tamsorin-player-bench" "$URL" --window "$GEOMETRY" --seconds "$MEM_SECONDS" >"$WORK/player-mem.txt"
p_hwm=$(sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p' "$WORK/player-mem.txt")
"$BIN/tamsorin-player-bench" "$URL" --window "$GEOMETRY" --seconds "$MEM_SECONDS" \
    --settings "$WORK/raster.ini" >"$WORK/raster-mem.txt"
r_hwm=$(sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p' "$WORK/raster-mem.txt")
"$BIN/tamsorin-viewer-bench" --psn "$PSN" --seconds "$MEM_SECONDS" >"$WORK/viewer-mem.txt" 2>"$WORK/viewer.err" ||
    { cat "$WORK/viewer.err" >&2; exit 1; }
v_hwm=$(sed -n 's/^peak resident \([0-9]*\) KiB$/\1/p' "$WORK/viewer-mem.txt")
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
echo "  player alone: $(mb "$p_hwm") MiB (target: under 150)"
sed -n 's/^resident at the end/    at the end/p' "$WORK/player-mem.txt"
echo "  player alone, OpenGL presenter forced: $(mb "$r_hwm") MiB (for reference)"
sed -n 's/^resident at the end/    at the end/p' "$WORK/raster-mem.txt"
echo "  whole viewer: $(mb "$v_hwm") MiB (for reference)"
sed -n 's/^resident at the end/    at the end/p' "$WORK/viewer-mem.txt"
echo "  mpv (reference, from the CPU runs): $(mb "$m_hwm") MiB"

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
r_mem=$(awk -v o="$p_hwm" -v m="$m_hwm" 'BEGIN {printf "%.2f", o / m}')
row() { printf '%-30s %-11s %-11s %-26s %-9s %s\n' "$@"; }
row summary ours peer "" ours/peer target
row "first picture, median of $RUNS" "$o_ttfp ms" "$best_ttfp ms" "$best_peer" "$r_ttfp" "at most 1"
row "CPU per minute, 1080p30" "$o_cpu s" "$m_cpu s" mpv "$r_cpu" "at most 1.2"
row "peak resident, player alone" "$(mb "$p_hwm") MiB" "$(mb "$m_hwm") MiB" mpv "$r_mem" "under 150 MiB"
row "peak resident, whole viewer" "$(mb "$v_hwm") MiB" "" "" "" "(reference)"
