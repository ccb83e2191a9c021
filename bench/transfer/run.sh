#!/usr/bin/env bash
# A cloud recording of SIZE_MB MiB (default 1024) copied to disk through the transfer dialog (the
# real CFileCtrlDlg, cloud to local, one row, offscreen) against curl fetching a fresh presigned
# address of the same file followed by `sync FILE`, alternately, on the simulator over TLS.
# Prints the median throughput of each, ours/curl, and our peak memory (growth over the
# resident memory before the first transfer, and the absolute peak).
#   bench/transfer/run.sh [--size-mb N] [--runs N]      (BUILD=build-bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD:-build-bench}

for tool in python3 curl cmp sync; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tamsorin-transfer-bench >/dev/null

# On disk, not in a tmpfs: both sides' copies must reach the disk.
WORK=$(mktemp -d "$ROOT/$BUILD/transferbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The simulator's live sources, made by ffmpeg once and kept for the next run.
mkdir -p "$ROOT/$BUILD/transferbench-live"
mkdir -p "$WORK/run" && chmod 700 "$WORK/run"
export TAMSORIN_HOME=$WORK/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$WORK/run
"$ROOT/$BUILD/bin/tamsorin-transfer-bench" --out "$WORK" --live-media "$ROOT/$BUILD/transferbench-live" "$@"
