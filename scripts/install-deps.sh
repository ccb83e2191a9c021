#!/usr/bin/env bash
# Installs every Debian and npm package the build, the programs and the tests need.
# Idempotent and quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qt6-webengine-dev
    libssl-dev openssl libgtest-dev libgmock-dev
    python3
    fonts-noto-cjk fonts-dejavu-core fonts-thai-tlwg
    xvfb xauth imagemagick
    ffmpeg clang libclang-rt-14-dev
    libcurl4-openssl-dev nginx
    libjsoncpp-dev
    libavformat-dev libavcodec-dev libavutil-dev libnginx-mod-rtmp libnginx-mod-stream
    rtmpdump
    libswscale-dev libswresample-dev qt6-multimedia-dev libqt6opengl6-dev libgl1-mesa-dri
    pulseaudio pulseaudio-utils sox
    libjpeg62-turbo-dev libjpeg-turbo-progs poppler-utils
    gpsbabel locales-all
    dbus-daemon libsecret-1-dev gnome-keyring
    desktop-file-utils dpkg-dev x11-utils
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# Node.js may come from elsewhere than Debian's packages; only its commands matter.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
    echo "install-deps: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Icon set and other front-end packages, pinned by package-lock.json.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "install-deps: installing npm packages"
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
