#!/usr/bin/env bash
# Recorded playback against mpv on the same local files, in one run, headless: no window, no
# sound device. Ours is the engine alone (tamsorin-recorded-bench: a sink that drops the pictures,
# a sound queue without a format); mpv runs with --vo=null --ao=null, so it decodes and hands its
# pictures on but presents nothing either, like with like. Both decode in software. mpv is driven
# through its JSON IPC: a command is timed from sending it to mpv's `playback-restart` event.
# Left different on purpose: mpv decodes its sound into --ao=null, ours decodes none without a
# device. Both skip the non-reference pictures before a seek's target (mpv's --hr-seek-framedrop)
# and decode on several threads; ours fills the group for steps back on the first step back, not
# at the seek. For reference mpv also runs with one decoding thread.
#  1. seek to a random time, paused: SeekTo(ms) until the picture is in the sink, against
#     `seek <t> absolute+exact` with --hr-seek=yes; the same SEEKS targets (fixed seed) for both.
#  2. a step back inside the cached group: seek to the middle picture of STEP_GROUPS groups, one
#     step back (not timed), then STEPS timed steps back within that group; mpv's
#     `frame-back-step` at the same positions.
#  3. peak resident memory (VmHWM) playing a ~1 GB recording at normal speed for PLAY_SECONDS with
#     a seek every quarter of it.
# Fixtures are made once with ffmpeg into CACHE and reused: 3 minutes of 1080p25 H.264 with
# B-frames, GOP 25, AAC (seeks, steps), and ~1 GB of 1080p25 H.264 ultrafast at ~32 Mbit/s with AAC.
#   bench/player/run-recorded.sh   (BUILD=build-bench, SEEKS=50, SEED=7, STEP_GROUPS=10, STEPS=8,
#                                   PLAY_SECONDS=20, CACHE=~/.cache/tamsorin-bench,
#                                   FIXTURES_ONLY=1 to make the files and stop)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD:-build-bench}
SEEKS=${SEEKS:-50}
SEED=${SEED:-7}
STEP_GROUPS=${STEP_GROUPS:-10}
STEPS=${STEPS:-8}
PLAY_SECONDS=${PLAY_SECONDS:-20}
CACHE=${CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tamsorin-bench}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v mpv >/dev/null; then
    as_root apt-get install -y --no-install-recommends mpv >/dev/null
fi
for tool in ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "run-recorded.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# Fixtures: written under a temporary name and renamed, so a broken-off run never leaves half a
# file to be reused.
mkdir -p "$CACHE"
SEEK_FILE=$CACHE/recorded-1080p25-bframes-gop25-180s.mp4
BIG_FILE=$CACHE/recorded-1080p25-ultrafast-1gb.mp4
make_fixture() {
    local out=$1
    shift
    [ -s "$out" ] && return
    echo "making $out (once)" >&2
    ffmpeg -nostdin -loglevel error -y "$@" "$out.part.mp4"
    mv "$out.part.mp4" "$out"
}
make_fixture "$SEEK_FILE" -f lavfi -i testsrc2=s=1920x1080:r=25:d=180 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=180 \
    -c:v libx264 -preset veryfast -b:v 8M -maxrate 8M -bufsize 16M -bf 3 \
    -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 128k
make_fixture "$BIG_FILE" -f lavfi -i testsrc2=s=1920x1080:r=25:d=260 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=260 \
    -c:v libx264 -preset ultrafast -b:v 32M -maxrate 32M -bufsize 64M \
    -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k
[ -z "${FIXTURES_ONLY:-}" ] || exit 0

export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tamsorin-recorded-bench >/dev/null
OURS=$ROOT/$BUILD/bin/tamsorin-recorded-bench

WORK=$(mktemp -d "${TMPDIR:-/tmp}/recordedbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 143' TERM INT

# The fixtures' frame rate and group length, as made above.
FPS=25
GOP=25
FRAME_MS=$((1000 / FPS))
MIDDLE=$((GOP / 2))  # the picture of its group a step series starts from
[ "$STEPS" -lt "$MIDDLE" ] || { echo "run-recorded.sh: STEPS must stay inside the group (< $MIDDLE)" >&2; exit 2; }
frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
SEEK_FRAMES=$(frames "$SEEK_FILE")
BIG_MS=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$BIG_FILE" | awk '{printf "%d", $1 * 1000}')

# Targets on picture times, so both players must land on that very picture; fixed seed. The last
# picture is left out: mpv reports its end of file there.
read -r -a SEEK_AT < <(python3 -c "
import random, sys
r = random.Random($SEED)
print(' '.join(str(r.randrange($SEEK_FRAMES - 1) * $FRAME_MS) for _ in range($SEEKS)))")
# The middle picture of STEP_GROUPS groups (neither the first nor the last).
read -r -a STEP_AT < <(python3 -c "
import random
r = random.Random($SEED + 1)
groups = r.sample(range(1, $SEEK_FRAMES // $GOP - 1), $STEP_GROUPS)
print(' '.join(str((g * $GOP + $MIDDLE) * $FRAME_MS) for g in groups))")
PLAY_AT=($((BIG_MS / 4)) $((BIG_MS * 3 / 5)) $((BIG_MS * 17 / 20)))

# mpv through its JSON IPC, printing the lines tamsorin-recorded-bench prints.
cat >"$WORK/mpv_drive.py" <<'PY'
import json, os, socket, subprocess, sys, time

mode, sock_path, path = sys.argv[1:4]
extra = sys.argv[4].split() if sys.argv[4] else []
count = int(sys.argv[5])
targets = [int(a) for a in sys.argv[6:]]

args = ["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null", "--hwdec=no",
        "--hr-seek=yes", "--keep-open=yes", "--input-ipc-server=" + sock_path] + extra
if mode != "play":
    args.append("--pause")
started = time.perf_counter()
proc = subprocess.Popen(args + [path], stdin=subprocess.DEVNULL)
sock = socket.socket(socket.AF_UNIX)
for _ in range(500):
    try:
        sock.connect(sock_path)
        break
    except OSError:
        time.sleep(0.01)
else:
    sys.exit("mpv: no IPC socket")
stream = sock.makefile("rb")
next_id = 0
events = []


def send(*cmd):
    global next_id
    next_id += 1
    sock.sendall((json.dumps({"command": list(cmd), "request_id": next_id}) + "\n").encode())
    return next_id


def read():
    line = stream.readline()
    if not line:
        sys.exit("mpv: IPC closed")
    return json.loads(line)


def command(*cmd):
    rid = send(*cmd)
    while True:
        r = read()
        if r.get("request_id") == rid:
            return r.get("data") if r.get("error") == "success" else None
        if "event" in r:
            events.append(r["event"])


def restart(*cmd):
    """Sends cmd; ms until mpv's next playback-restart."""
    events.clear()
    t0 = time.perf_counter()
    rid = send(*cmd)
    while True:
        r = read()
        if r.get("event") == "playback-restart":
            return (time.perf_counter() - t0) * 1000
        if r.get("request_id") == rid and r.get("error") != "success":
            sys.exit("mpv: %s failed: %s" % (cmd, r.get("error")))


def position():
    pos = command("get_property", "time-pos")
    return -1 if pos is None else int(round(pos * 1000))


def settle(ms):
    """An untimed seek that ends on ms, past any restart left over from loading."""
    events.clear()
    restart("seek", "%.3f" % (ms / 1000), "absolute+exact")
    deadline = time.time() + 60
    while abs(position() - ms) > 1 and time.time() < deadline:
        while read().get("event") != "playback-restart":
            pass


while command("get_property", "time-pos") is None:
    time.sleep(0.002)
first = time.perf_counter()
print("first picture after %.1f ms" % ((first - started) * 1000))

if mode == "play":
    n = len(targets)
    for i, ms in enumerate(targets):
        time.sleep(max(0, first + count * (i + 1) / (n + 1) - time.perf_counter()))
        command("seek", "%.3f" % (ms / 1000), "absolute+exact")
    time.sleep(max(0, first + count - time.perf_counter()))
    drops = [command("get_property", p) for p in ("frame-drop-count", "decoder-frame-drop-count")]
    print("played %.1f s at normal speed with %d seeks: dropped %s, decoder dropped %s"
          % (time.perf_counter() - first, n, drops[0], drops[1]))
else:
    duration = command("get_property", "duration")
    settle(int(duration * 1000) // 2)  # warm-up, like ours
    for ms in targets:
        if mode == "seek":
            t = restart("seek", "%.3f" % (ms / 1000), "absolute+exact")
            print("seek %d %.3f %d" % (ms, t, position()))
        else:
            settle(ms)
            restart("frame-back-step")
            for i in range(1, count + 1):
                t = restart("frame-back-step")
                print("step %d %d %.3f %d" % (ms, i, t, position()))
with open("/proc/%d/status" % proc.pid) as f:
    for line in f:
        if line.startswith("VmHWM:"):
            print("peak resident %s KiB" % line.split()[1])
sys.stdout.flush()
send("quit")
proc.wait(timeout=30)
PY
mpv_run() {  # mode, extra mpv options, count, targets...
    local mode=$1 extra=$2 count=$3
    shift 3
    rm -f "$WORK/mpv.sock"
    local file=$SEEK_FILE
    [ "$mode" != play ] || file=$BIG_FILE
    python3 "$WORK/mpv_drive.py" "$mode" "$WORK/mpv.sock" "$file" "$extra" "$count" "$@"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "seek/step file: $(basename "$SEEK_FILE"), $SEEK_FRAMES pictures; play file: $(basename "$BIG_FILE"), $(($(stat -c %s "$BIG_FILE") / 1048576)) MiB, $((BIG_MS / 1000)) s"
# Both read the files from the page cache.
cat "$SEEK_FILE" "$BIG_FILE" >/dev/null

"$OURS" seek "$SEEK_FILE" "${SEEK_AT[@]}" >"$WORK/ours-seek.txt"
mpv_run seek "" 0 "${SEEK_AT[@]}" >"$WORK/mpv-seek.txt"
"$OURS" step "$SEEK_FILE" "$STEPS" "${STEP_AT[@]}" >"$WORK/ours-step.txt"
mpv_run step "" "$STEPS" "${STEP_AT[@]}" >"$WORK/mpv-step.txt"
# For reference: mpv decoding on one thread, as ours does.
mpv_run seek "--vd-lavc-threads=1" 0 "${SEEK_AT[@]}" >"$WORK/mpv1-seek.txt"
mpv_run step "--vd-lavc-threads=1" "$STEPS" "${STEP_AT[@]}" >"$WORK/mpv1-step.txt"
"$OURS" play "$BIG_FILE" "$PLAY_SECONDS" "${PLAY_AT[@]}" >"$WORK/ours-play.txt"
mpv_run play "" "$PLAY_SECONDS" "${PLAY_AT[@]}" >"$WORK/mpv-play.txt"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$FRAME_MS" <<'PY'
import math, sys

work, frame_ms = sys.argv[1], int(sys.argv[2])


def lines(name, kind):
    with open("%s/%s.txt" % (work, name)) as f:
        return [l.split() for l in f if l.startswith(kind + " ")]


def info(name, prefix):
    with open("%s/%s.txt" % (work, name)) as f:
        return [l.strip() for l in f if l.startswith(prefix)]


def stats(rows):
    t = sorted(float(r[-2]) for r in rows)
    return t[len(t) // 2] if len(t) % 2 else (t[len(t) // 2 - 1] + t[len(t) // 2]) / 2, \
        t[math.ceil(0.9 * len(t)) - 1]


def peak(name):
    return int(info(name, "peak resident")[0].split()[2])


seek = {n: lines(n + "-seek", "seek") for n in ("ours", "mpv", "mpv1")}
step = {n: lines(n + "-step", "step") for n in ("ours", "mpv", "mpv1")}
for n in seek:
    print("%-4s seek: %d targets, %d landed on the target picture; %s" % (
        n, len(seek[n]), sum(abs(int(r[3]) - int(r[1])) <= 1 for r in seek[n]),
        info(n + "-seek", "first picture")[0]))
for n in step:
    # Step i from the middle picture, after one untimed step back.
    print("%-4s step: %d back-steps, %d on the expected picture" % (
        n, len(step[n]), sum(abs(int(r[4]) - (int(r[1]) - (int(r[2]) + 1) * frame_ms)) <= 1
                             for r in step[n])))
print("ours " + info("ours-step", "pictures decoded")[0])
for n in ("ours", "mpv"):
    print("%-4s %s" % (n, info(n + "-play", "played")[0]))

def ms(v):
    return "%.1f ms" % v if v >= 10 else "%.3f ms" % v


rows = []
for label, data, target in (("seek, median", seek, 50), ("seek, p90", seek, None),
                            ("back-step in group, median", step, 5),
                            ("back-step in group, p90", step, None)):
    i = 1 if "p90" in label else 0
    o, m, m1 = (stats(data[n])[i] for n in ("ours", "mpv", "mpv1"))
    rows.append((label, ms(o), ms(m), "%.3g" % (o / m), ms(m1),
                 "< %d ms" % target if target else "", ("yes" if o < target else "no") if target else ""))
o, m = peak("ours-play") / 1024, peak("mpv-play") / 1024
rows.append(("peak resident, 1 GB playing", "%.1f MiB" % o, "%.1f MiB" % m, "%.3g" % (o / m), "",
             "< 300 MB", "yes" if o * 1048576 < 300e6 else "no"))
# For reference: after the seeks and the steps back (ours keeps the pictures of a group).
for what in ("seek", "step"):
    o, m, m1 = (peak("%s-%s" % (n, what)) / 1024 for n in ("ours", "mpv", "mpv1"))
    rows.append(("peak resident, %ss" % what, "%.1f MiB" % o, "%.1f MiB" % m, "%.3g" % (o / m),
                 "%.1f MiB" % m1, "(reference)", ""))
print()
fmt = "%-28s %-11s %-11s %-9s %-14s %-9s %s"
print(fmt % ("", "ours", "mpv", "ours/mpv", "mpv 1 thread", "target", "met"))
for r in rows:
    print(fmt % r)
PY
