#!/usr/bin/env bash
# Installs the build into a staging prefix and checks what a desktop gets: the two programs and
# nothing else in bin/, valid menu entries, every file the programs load under share/tamsorin,
# the icons at their sizes, and the staged programs starting with their files found from there.
#
#   check-install.sh <build folder> <source folder>
set -uo pipefail
build=${1:?build folder}
src=${2:?source folder}
here=$(cd "$(dirname "$0")" && pwd)

failures=0
bad() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >"$stage/install.log" 2>&1 ||
    { cat "$stage/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
prefix=$stage/usr
data=$prefix/share/tamsorin

# Only the two programs: test programs, tools and benches stay in the build.
programs=$(cd "$prefix/bin" && ls | sort | tr '\n' ' ')
[ "$programs" = "TamsorinCloud TamsorinLauncher " ] || bad "bin/ holds: $programs"

for id in com.orvantech.Tamsorin.Cloud com.orvantech.Tamsorin.Launcher; do
    entry=$prefix/share/applications/$id.desktop
    if [ ! -f "$entry" ]; then
        bad "no $entry"
        continue
    fi
    out=$(desktop-file-validate "$entry" 2>&1)
    [ -z "$out" ] || bad "desktop-file-validate $id: $out"
    # The program and icon it names are the ones installed.
    exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$prefix/bin/$exe" ] || bad "$id runs $exe, which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "$id shows icon $icon, which is not installed"
done
grep -qx 'MimeType=video/mp4;' "$prefix/share/applications/com.orvantech.Tamsorin.Cloud.desktop" ||
    bad "the viewer's entry does not take MP4 files"

# What the programs read: every language file, the skin manifest and each icon it names, the
# terms pages, the map pages and every local file they load.
same() { # <source file> <installed file>
    if [ ! -f "$2" ]; then
        bad "missing ${2#"$prefix"/}"
    elif ! cmp -s "$1" "$2"; then
        bad "${2#"$prefix"/} differs from ${1#"$src"/}"
    fi
}
languages=0
for f in "$src"/cloud/resources/lng/*.dat; do
    same "$f" "$data/lng/$(basename "$f")"
    [ "$(basename "$f")" = upgrade.dat ] || languages=$((languages + 1))
done
[ "$languages" -ge 13 ] || bad "only $languages language files in the source tree"
same "$src/cloud/resources/skin/manifest.txt" "$data/skin/manifest.txt"
for icon in $(grep -v '^#' "$src/cloud/resources/skin/manifest.txt" | grep -oE '(outline|filled)/[a-z0-9-]+' | sort -u); do
    same "$src/node_modules/@tabler/icons/icons/$icon.svg" "$data/skin/icons/$icon.svg"
done
for f in $(grep -oE '"/terms/[^"]+"' "$src/cloud/account/ServicePages.cpp" | tr -d '"'); do
    same "$src/cloud/resources$f" "$data$f"
done
for page in gmap.html bmap.html; do
    same "$src/cloud/resources/map/$page" "$data/map/$page"
    for ref in $(grep -oE '(src|href)="[^":]+"' "$src/cloud/resources/map/$page" | sed 's/.*="\(.*\)"/\1/'); do
        [ -s "$data/map/$ref" ] || bad "map/$page loads $ref, which is not installed"
    done
done

# Icons: every size at its size, for both programs, and the scalable one.
for name in tamsorin-cloud tamsorin-launcher; do
    for size in 16 22 24 32 48 64 128 256; do
        png=$prefix/share/icons/hicolor/${size}x${size}/apps/$name.png
        got=$(identify -format '%wx%h' "$png" 2>/dev/null)
        [ "$got" = "${size}x${size}" ] || bad "$name.png at ${size}x${size} is '${got:-missing}'"
    done
    svg=$prefix/share/icons/hicolor/scalable/apps/$name.svg
    grep -q '<svg' "$svg" 2>/dev/null || bad "no scalable $name.svg"
done

# The staged programs on a private X server. Their shipped files are only under share/tamsorin,
# so a skin that loads proves they looked there; a skin that doesn't shows the failure message
# box instead of the main window, and warns on stderr.
if ((failures == 0)); then
    home=$stage/home
    mkdir -p "$home"
    TAMSORIN_HOME=$home "$here/../run-under-xvfb.sh" "$here/staged-session.sh" "$prefix/bin" \
        "$stage" || bad "the staged programs did not come up (see above)"
fi

if ((failures)); then
    echo "check-install: $failures failure(s)" >&2
    exit 1
fi
echo "check-install: PASS"
