#!/usr/bin/env bash
# Time from start to the first decoded key frame of a live RTMPS stream: our client (RTMP
# session + live media source + decoder) against `ffmpeg -i URL -frames:v 1 -f null -`, both
# started the same way on the same address, RUNS times each (default 7), medians and ratio.
# The stream: nginx's RTMP module behind a TLS front, fed by the ffmpeg command line.
#   bench/rtmp/run.sh            (BUILD=build-rtmp, RUNS=7, GOP=10 frames at 25 fps)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build-rtmp}
RUNS=${RUNS:-7}
GOP=${GOP:-10}
cmake --build "$BUILD" --target tamsorin-rtmp-bench -j2 >/dev/null
BENCH="$BUILD/bin/tamsorin-rtmp-bench"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rtmpbench.XXXXXX")
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

cd "$WORK"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Bench CA' \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile ext 2>/dev/null
printf '[service]\nca_file=%s\n' "$WORK/ca.pem" > setup.ini
RTMP_PORT=$(free_port)
TLS_PORT=$(free_port)
cat > nginx.conf <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
load_module /usr/lib/nginx/modules/ngx_stream_module.so;
daemon off;
master_process off;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 64; }
rtmp { server { listen 127.0.0.1:$RTMP_PORT; chunk_size 4096;
    application live { live on; wait_key on; } } }
stream { server { listen 127.0.0.1:$TLS_PORT ssl; ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key; proxy_pass 127.0.0.1:$RTMP_PORT; } }
CONF
nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
PIDS+=($!)
sleep 0.5
ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=1280x720:rate=25 \
    -f lavfi -i sine=frequency=1000:sample_rate=44100 -c:v libx264 -preset veryfast \
    -tune zerolatency -g "$GOP" -pix_fmt yuv420p -c:a aac -b:a 64k \
    -f flv "rtmp://127.0.0.1:$RTMP_PORT/live/bench" 2>/dev/null &
PIDS+=($!)
sleep 2
cd - >/dev/null

URL="rtmps://localhost:$TLS_PORT/live/bench"
now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1000000}'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ours=()
theirs=()
for i in $(seq "$RUNS"); do
    t0=$(now_ms)
    "$BENCH" "$URL" "$WORK/setup.ini" >>"$WORK/ours.txt"
    t1=$(now_ms)
    ffmpeg -nostdin -v error -i "$URL" -frames:v 1 -f null - </dev/null
    t2=$(now_ms)
    ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    theirs+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')")
done
o=$(printf '%s\n' "${ours[@]}" | median)
f=$(printf '%s\n' "${theirs[@]}" | median)
echo "first decoded key frame, median of $RUNS (GOP $GOP frames at 25 fps):"
echo "  ours   (tamsorin-rtmp-bench): ${o} ms   runs: ${ours[*]}"
echo "  ffmpeg (-frames:v 1 -f null): ${f} ms   runs: ${theirs[*]}"
awk -v o="$o" -v f="$f" 'BEGIN {printf "  ratio ours/ffmpeg: %.2f\n", o / f}'
echo "our own breakdown (inside the program):"
sed 's/^/  /' "$WORK/ours.txt"
