#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (undefined behaviour ends
# the program) into build-asan/ and runs every test there, with ./test's environment. Run by hand:
# it takes about twice as long as ./test, so neither ./test nor CI runs it.
#
# Tests that open a web page run Chromium (Qt WebEngine) inside the test program, and Chromium
# itself trips AddressSanitizer: a sized delete of the wrong size when a page is deleted, and
# leaks of its own, both with no frame of ours (a 20-line program that shows one page and deletes
# it reports the same). Those tests run in the normal build (./test's, built by scripts/build.sh)
# instead, and the summary names them. The main window's map pane is such a page too: under the
# sanitizers it runs without its pages (TAMSORIN_NO_MAP_PAGES), and the map's own tests run in the
# normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN_DIR=${TAMSORIN_ASAN_BUILD_DIR:-build-asan}
NORMAL_DIR=${TAMSORIN_BUILD_DIR:-build}
# The test suites that bring Chromium up (a CTest name pattern).
CHROMIUM_TESTS='^(AccountDialogTest|MapSim|MapPages|PageDialogFitTest)\.'

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMSORIN_SANITIZE=ON >/dev/null
cmake --build "$ASAN_DIR" -j"$(nproc)"
TAMSORIN_BUILD_DIR="$NORMAL_DIR" scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
# Leaks inside system libraries (fontconfig, libdbus, Mesa), each named there with why.
export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitize-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
run_tests() {
    (cd "$1" && shift && ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@")
}
status=0
# A slower program: ctest's time-out of ./test, and half as much again.
TAMSORIN_NO_MAP_PAGES=1 run_tests "$ASAN_DIR" --timeout 900 -E "$CHROMIUM_TESTS" || status=$?
echo "sanitize: the tests that run Chromium, in the normal build ($NORMAL_DIR):"
run_tests "$NORMAL_DIR" --timeout 600 -R "$CHROMIUM_TESTS" || status=$?
exit "$status"
