#!/usr/bin/env bash
# The local list of a folder of COUNT recordings (default 10000, with their .gps/.3gf/.thm
# companions beside them): built, sorted and filtered by our code and by peers in the same run.
#   bench/files/run.sh [count]          (BUILD=build-files, RUNS=15)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build-files}
RUNS=${RUNS:-15}
COUNT=${1:-10000}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target tamsorin-files-bench -j2 >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/filesbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Recordings a camera would write over some weeks: front and rear pairs, every type, a few
# equal stamps, and clash-numbered copies.
python3 - "$WORK" "$COUNT" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20161115)
made = 0
while made < count:
    stamp = "2026%02d%02d_%02d%02d%02d" % (rnd.randint(1, 12), rnd.randint(1, 28),
                                          rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))
    kind = rnd.choice("NNNNEEPM")
    clash = "(1)" if rnd.random() < 0.02 else ""
    for lens in ("F", "R") if rnd.random() < 0.7 else ("",):
        if made == count:
            break
        base = "%s%s_%s%s" % (stamp, clash, kind, lens)
        for ext in (".mp4", ".thm"):
            open(os.path.join(folder, base + ext), "wb").close()
        made += 1
    track = "%s%s_%s" % (stamp, clash, kind)
    for ext in (".gps", ".3gf"):
        open(os.path.join(folder, track + ext), "wb").close()
PY
"$BUILD/bin/tamsorin-files-bench" --folder "$WORK" --runs "$RUNS"
