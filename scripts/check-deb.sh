#!/usr/bin/env bash
# Builds the .deb and installs it into a clean Debian bookworm root, then starts both programs
# there the way a desktop would (from their .desktop entries, as an ordinary user, on a private X
# server) and checks that they come up with all their files. By hand, as root; not part of ./test.
#
#   scripts/check-deb.sh            # build dir: build-deb/build (TAMSORIN_DEB_BUILD to reuse one)
#
# The bare root is made once with debootstrap and kept in build-deb/rootfs.tar; every run starts
# from a fresh copy of it, so nothing a previous run installed can hide a missing dependency.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build-deb
build=${TAMSORIN_DEB_BUILD:-$work/build}
root=$work/root
suite=bookworm
# Only what the checks need; the programs' own dependencies must come from the package.
root_tools=xvfb,xauth,x11-utils,desktop-file-utils,dbus-daemon,procps,ca-certificates

say() { printf 'check-deb: %s\n' "$*"; }
fail() {
    printf 'check-deb: FAIL: %s\n' "$*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || fail "run as root (debootstrap, chroot and mounts need it)"
mkdir -p "$work"

# The Debian mirror this machine's apt uses, so the root resolves packages from the same place.
mirror=$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
             /etc/apt/sources.list.d/*.list 2>/dev/null |
         grep -oE 'https?://[^ ]+/debian/?' | grep -v security | head -n1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
security=${mirror%/debian}/debian-security

# Every mount under the root goes when the script ends, however it ends.
unmount_root() {
    local m
    for m in dev sys proc; do
        if mountpoint -q "$root/$m"; then
            # Processes of the root that are just ending may hold it for a moment.
            umount -R "$root/$m" 2>/dev/null || { sleep 2; umount -R "$root/$m" 2>/dev/null; } ||
                umount -lR "$root/$m" || true
        fi
    done
}
trap unmount_root EXIT
trap 'exit 143' TERM INT

# --- The bare root, cached ---------------------------------------------------------------------
recipe="$suite $mirror $root_tools"
if [ ! -f "$work/rootfs.tar" ] || [ "$(cat "$work/rootfs.recipe" 2>/dev/null)" != "$recipe" ]; then
    if ! command -v debootstrap >/dev/null; then
        say "installing debootstrap"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    fi
    say "making a bare $suite root from $mirror (a few minutes)"
    fresh=$work/root-new
    rm -rf "$fresh"
    debootstrap --variant=minbase --include="$root_tools" "$suite" "$fresh" "$mirror" \
        >"$work/debootstrap.log" 2>&1 || {
        tail -n 30 "$work/debootstrap.log" >&2
        fail "debootstrap did not finish (log: $work/debootstrap.log)"
    }
    cat >"$fresh/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    rm -rf "$fresh/var/cache/apt/archives/"*.deb
    tar -C "$fresh" -cf "$work/rootfs.tar.new" .
    mv "$work/rootfs.tar.new" "$work/rootfs.tar"
    echo "$recipe" >"$work/rootfs.recipe"
    rm -rf "$fresh"
fi

# --- The package -------------------------------------------------------------------------------
say "building the package in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAMSORIN_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 ||
        fail "configure failed (log: $work/configure.log)"
fi
# Only what the package holds.
cmake --build "$build" -j"${TAMSORIN_JOBS:-1}" --target tamsorin_installable >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; fail "build failed (log: $work/build.log)"; }
rm -f "$build"/tamsorin_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 ||
    { tail -n 30 "$work/cpack.log" >&2; fail "cpack failed (log: $work/cpack.log)"; }
deb=$(ls "$build"/tamsorin_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no tamsorin_*_amd64.deb in $build"
say "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | sed 's/^/check-deb: Depends: /'

# A short recording for the viewer to be handed, as a file manager's "Open With" would.
clip=$work/clip.mp4
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=2 \
        -f lavfi -i sine=duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$clip" ||
        fail "ffmpeg could not make the test recording"
fi

# --- A fresh root with the package installed ---------------------------------------------------
say "unpacking the root"
unmount_root
# Never delete through a mount that is still there (the host's /dev, ...).
if grep -qF " $root/" /proc/mounts; then
    fail "something is still mounted under $root"
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$work/rootfs.tar"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"

cp "$deb" "$root/tmp/"
say "apt-get install ./$(basename "$deb") in the root"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && cd /tmp && apt-get install -y -qq ./$(basename "$deb")" \
    >"$work/apt.log" 2>&1 || { tail -n 40 "$work/apt.log" >&2; fail "the package does not install (log: $work/apt.log)"; }

# --- The programs, as a user of a desktop would start them -------------------------------------
chroot "$root" useradd -m -s /bin/bash tester
uid=$(chroot "$root" id -u tester)
install -d -m 700 -o "$uid" -g "$uid" "$root/run/user/$uid"
install -m 644 -o "$uid" -g "$uid" "$clip" "$root/home/tester/clip.mp4"
install -m 755 "$top/scripts/check-deb-session.sh" "$root/tmp/check-deb-session.sh"
install -m 644 "$top/scripts/wait-main-window.sh" "$root/tmp/wait-main-window.sh"

say "starting the programs from their desktop entries"
status=0
chroot "$root" runuser -u tester -- env -i PATH=/usr/bin:/bin HOME=/home/tester USER=tester \
    LOGNAME=tester SHELL=/bin/bash LANG=C.UTF-8 XDG_RUNTIME_DIR="/run/user/$uid" \
    sh -c 'cd "$HOME" && xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        dbus-run-session -- bash /tmp/check-deb-session.sh' || status=$?

if [ "$status" = 0 ]; then
    say "PASS: $(basename "$deb") installs into a clean $suite root and both programs start there"
else
    fail "see the lines above"
fi
