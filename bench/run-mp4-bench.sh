#!/usr/bin/env bash
# Makes a large camera recording (about SIZE_MB, default 1024) and runs the hash and recovery
# benchmarks on it. Needs ffmpeg and a build in BUILD (default build-mp4).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-mp4}
SIZE_MB=${SIZE_MB:-1024}
cmake --build "$BUILD" --target tamsorin-recwriter tamsorin-mp4-bench -j2 >/dev/null
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mp4bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Lossless 720p noise-free test pattern: about 25 MB a second. A 4-second piece is encoded
# once and repeated (stream copy) up to the size asked for.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 \
    -f lavfi -i sine=sample_rate=48000:duration=4 -c:v libx264 -preset ultrafast -qp 0 \
    -pix_fmt yuv420p -g 30 -bf 0 -c:a aac -shortest "$WORK/piece.mp4"
piece_mb=$(( $(stat -c %s "$WORK/piece.mp4") / 1048576 ))
loops=$(( SIZE_MB / (piece_mb > 0 ? piece_mb : 1) ))
ffmpeg -nostdin -v error -stream_loop "$loops" -i "$WORK/piece.mp4" -c copy "$WORK/big.mp4"
rm "$WORK/piece.mp4"
"$BUILD/bin/tamsorin-recwriter" write "$WORK/big.mp4" "$WORK/rec.mp4" --gps "$WORK/r.gps" --3gf "$WORK/r.3gf"
rm "$WORK/big.mp4"

echo "== hash"
"$BUILD/bin/tamsorin-mp4-bench" hash "$WORK/rec.mp4"
frames=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$WORK/rec.mp4" | awk '{s+=$1} END {print s}')
"$BUILD/bin/tamsorin-recwriter" cut "$WORK/rec.mp4" "$WORK/cut.mp4" --frame $(( frames - 10 ))
rm "$WORK/rec.mp4"
echo "== recover"
"$BUILD/bin/tamsorin-mp4-bench" recover "$WORK/cut.mp4"
