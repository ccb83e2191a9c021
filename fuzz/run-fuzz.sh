#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a while: the recording targets on seeds made from fresh recordings, the text
# targets (peerline inifile httprecords crackurl) and the session and secret ones (rtmpsession
# rtmpaddress httpheader tracemask decipher) on the hand-made seeds in fuzz/corpus/<target>/.
#   fuzz/run-fuzz.sh [seconds per target, default 300] [targets...]
# Without targets the recording ones run; TEXT=1 runs the text ones instead, SESSION=1 the
# session and secret ones.
# Crashes land in fuzz/regressions/<target>/ (keep them: the tests replay them); with
# MERGE=1 new coverage is merged, minimised, into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-300}
shift || true
TARGETS=("$@")
MP4_TARGETS=(validmp4 recovermp4 getmp4hash)
if [ ${#TARGETS[@]} -eq 0 ]; then
    if [ "${TEXT:-0}" = 1 ]; then
        TARGETS=(peerline inifile httprecords crackurl)
    elif [ "${SESSION:-0}" = 1 ]; then
        TARGETS=(rtmpsession rtmpaddress httpheader tracemask decipher)
    else
        TARGETS=("${MP4_TARGETS[@]}")
    fi
fi
NEED_RECORDINGS=0
for t in "${TARGETS[@]}"; do
    if [[ " ${MP4_TARGETS[*]} " == *" $t "* ]]; then
        NEED_RECORDINGS=1
    fi
done
BUILD=${FUZZ_BUILD_DIR:-build-mp4-fuzz}

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
        -DTAMSORIN_SANITIZE=ON -DTAMSORIN_FUZZ=ON -DTAMSORIN_BUILD_TESTS=OFF >/dev/null
fi
EXTRA=()
if [ "$NEED_RECORDINGS" = 1 ]; then
    EXTRA=(tamsorin-recwriter)
fi
cmake --build "$BUILD" --target "${EXTRA[@]}" $(printf 'fuzz_%s ' "${TARGETS[@]}") -j2

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SEEDS="$WORK/seeds"
mkdir -p "$SEEDS"
if [ "$NEED_RECORDINGS" = 1 ]; then
    W="$BUILD/bin/tamsorin-recwriter"
    clip() {  # name, extra ffmpeg input/output args
        local name=$1
        shift
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=0.6 "$@" \
            -c:v libx264 -profile:v baseline -pix_fmt yuv420p -g 3 "$WORK/$name.mp4"
    }
    clip av -f lavfi -i sine=sample_rate=8000:duration=0.6 -c:a aac -b:a 16k -shortest
    clip v
    clip fast -movflags +faststart
    cp "$WORK/av.mp4" "$WORK/v.mp4" "$WORK/fast.mp4" "$SEEDS/"
    ASAN_OPTIONS=detect_leaks=0 "$W" write "$WORK/av.mp4" "$SEEDS/rec.mp4" --seed 1
    ASAN_OPTIONS=detect_leaks=0 "$W" write "$WORK/av.mp4" "$SEEDS/reci.mp4" --vkrc --seed 2
    ASAN_OPTIONS=detect_leaks=0 "$W" write "$WORK/v.mp4" "$SEEDS/recx.mp4" --extra-header 3 --seed 3
    ASAN_OPTIONS=detect_leaks=0 "$W" cut "$SEEDS/rec.mp4" "$SEEDS/cut.mp4" --frame 9
    ASAN_OPTIONS=detect_leaks=0 "$W" cut "$SEEDS/reci.mp4" "$SEEDS/cuti.mp4" --frame 9 --truncate
    rm -f "$SEEDS"/*.gps "$SEEDS"/*.3gf
fi

for t in "${TARGETS[@]}"; do
    mkdir -p "fuzz/regressions/$t" "fuzz/corpus/$t"
    CORPUS="$WORK/corpus-$t"
    mkdir -p "$CORPUS"
    MAX_LEN=4096  # text inputs: short lines and small files
    MERGE_FLAGS=(-use_counters=0)  # keep only inputs that reach new code
    if [[ " ${MP4_TARGETS[*]} " == *" $t "* ]]; then
        MAX_LEN=65536
        MERGE_FLAGS=()
    fi
    echo "== fuzz_$t for ${SECONDS_PER_TARGET}s"
    ASAN_OPTIONS=detect_leaks=1 "$BUILD/bin/fuzz_$t" "$CORPUS" "$SEEDS" "fuzz/corpus/$t" \
        -max_total_time="$SECONDS_PER_TARGET" -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="fuzz/regressions/$t/" -print_final_stats=1 2>&1 |
        grep -v -e '# Uses:' -e 'dictionary. ######' | tail -15 || true  # keeps the DONE line
    if [ "${MERGE:-0}" = 1 ]; then
        "$BUILD/bin/fuzz_$t" -merge=1 "${MERGE_FLAGS[@]}" -max_len=4096 "fuzz/corpus/$t" "$CORPUS" \
            >/dev/null 2>&1 || true
    fi
done
ls fuzz/regressions/*/ 2>/dev/null || true
