#!/usr/bin/env bash
# The map pane's UI-thread cost per GPS sample against a bare Leaflet page in Qt WebEngine (the
# peer), both with 30 pins and a 3,600-point route, on one private X server (Xvfb), the map
# tiles served from loopback. Two feeds, each run for ours and then the peer:
#   playback  - a 1 Hz track under 30 pictures a second, as the playback panel posts it (29 of
#               30 samples repeat the last fix)
#   every fix - each sample a new fix (the pin moves and its label changes every time)
#   bench/map/run.sh     (BUILD=build, SAMPLES=2000, ROUNDS=1)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD:-build}
SAMPLES=${SAMPLES:-2000}
ROUNDS=${ROUNDS:-1}

for tool in Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tamsorin-map-bench >/dev/null
BIN=$ROOT/$BUILD/bin

WORK=$(mktemp -d "${TMPDIR:-/tmp}/mapbench.XXXXXX")
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
export TAMSORIN_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run
# The pages' renderer refuses to start its sandbox as root.
[ "$(id -u)" != 0 ] || export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"

# X server.
exec 3>"$WORK/display"
setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -screen 0 1600x1000x24 -br -nolisten tcp -noreset \
    >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
exec 3>&-
for _ in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")" QT_QPA_PLATFORM=xcb

# Tiles: one 256x256 PNG for every address, on loopback, so both pages load and draw tiles as
# they pan without reaching out.
setpriv --pdeathsig KILL -- python3 - "$WORK/tiles.port" >"$WORK/tiles.log" 2>&1 <<'PY' &
import http.server, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"".join(b"\x60\x60\x60" if x % 64 == 0 or y % 64 == 0 else
                                  b"\xe8\xe4\xd8" for x in range(256)) for y in range(256))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(png)))
        self.end_headers()
        self.wfile.write(png)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tiles)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
PIDS+=($!)
for _ in $(seq 200); do [ -s "$WORK/tiles.port" ] && break; sleep 0.05; done
[ -s "$WORK/tiles.port" ] || { cat "$WORK/tiles.log" >&2; exit 1; }
TILES="http://127.0.0.1:$(cat "$WORK/tiles.port")/{z}/{x}/{y}.png"

# One run of a side: its "result" line's figures, as key=value words.
run_side() {
    local side=$1 step=$2 out
    out=$("$BIN/tamsorin-map-bench" --side "$side" --step "$step" --samples "$SAMPLES" \
        --tiles "$TILES" 2>"$WORK/$side.err") || { tail -20 "$WORK/$side.err" >&2; exit 1; }
    sed -n 's/^result //p' <<<"$out"
}
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
mean() { awk '{t += $1} END {printf "%.3f", t / NR}'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "map pane, 480x360, 30 pins, 3,600-point route, $SAMPLES samples at 30/s after 60 of warm-up, $ROUNDS round(s)"
METRICS=(ui_cpu_median ui_cpu_p95 ui_total_per_sample ui_wall_median process_per_sample
    children_per_sample page_per_sample)
declare -A LABEL=(
    [ui_cpu_median]="UI thread CPU per sample, median"
    [ui_cpu_p95]="UI thread CPU per sample, p95"
    [ui_total_per_sample]="UI thread CPU in all / sample"
    [ui_wall_median]="UI thread wall per sample, median"
    [process_per_sample]="our process CPU / sample"
    [children_per_sample]="web engine processes CPU / sample"
    [page_per_sample]="page script per sample"
)
for feed in "playback 30" "every-fix 1"; do
    read -r name step <<<"$feed"
    declare -A got=()
    for r in $(seq "$ROUNDS"); do
        for side in ours peer; do
            line=$(run_side "$side" "$step")
            for m in "${METRICS[@]}" ui_idle_per_interval page_calls; do
                got[$side.$m]="${got[$side.$m]:-} $(field "$line" "$m")"
            done
        done
    done
    echo
    echo "feed: $name (a new fix every $step sample(s)); ms"
    printf '  %-36s %9s %9s %9s\n' "" ours peer ours/peer
    for m in "${METRICS[@]}"; do
        o=$(printf '%s\n' ${got[ours.$m]} | mean)
        p=$(printf '%s\n' ${got[peer.$m]} | mean)
        ratio=$(awk -v o="$o" -v p="$p" 'BEGIN {if (p > 0) printf "%.2f", o / p; else print "-"}')
        target=""
        [ "$m" != ui_cpu_median ] || target="(target: ours under 2 ms)"
        printf '  %-36s %9s %9s %9s %s\n' "${LABEL[$m]}" "$o" "$p" "$ratio" "$target"
    done
    printf '  %-36s %9s %9s\n' "UI thread CPU idle, per 33 ms" \
        "$(printf '%s\n' ${got[ours.ui_idle_per_interval]} | mean)" \
        "$(printf '%s\n' ${got[peer.ui_idle_per_interval]} | mean)"
    printf '  %-36s %9s %9s\n' "page calls timed (last round)" \
        "$(awk '{print $NF}' <<<"${got[ours.page_calls]}")" \
        "$(awk '{print $NF}' <<<"${got[peer.page_calls]}")"
    unset got
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
