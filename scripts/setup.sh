#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the fuzz targets (clang 16, its
# sanitizer and libFuzzer runtimes, and the symbolizer of their reports) and the benchmarks
# need.
# Non-interactive and idempotent; run as root on a fresh machine.
set -euo pipefail

packages=(
  build-essential libgcc-12-dev cmake ninja-build pkg-config clang-16 libclang-rt-16-dev llvm-16 lld lld-16 git
  libsodium-dev libssl-dev libargon2-dev libusrsctp-dev libcbor-dev
  libfmt-dev libboost1.81-dev ca-certificates
  libsqlite3-dev sqlite3 libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  age argon2 minisign zlib1g-dev python3 python3-cryptography python3-nacl python3-cbor2 python3-argon2 file
  curl python3-websockets
  zip unzip python3-docx universal-ctags
  libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth python3-selenium xdotool x11-utils python3-gi python3-gi-cairo libepoxy-dev
  gir1.2-webkit2-4.1 brotli libbrotli-dev zbar-tools libayatana-appindicator3-dev libgtk-3-dev
  xclip desktop-file-utils gir1.2-glib-2.0 libnotify-dev dbus-daemon python3-dbus at-spi2-core gir1.2-atspi-2.0
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libxcb1-dev
  gstreamer1.0-libav gstreamer1.0-plugins-base-apps espeak-ng sox ffmpeg
  gstreamer1.0-nice gstreamer1.0-plugins-bad libgstreamer-plugins-bad1.0-dev libnice-dev coturn libpulse-dev
  libtss2-dev swtpm swtpm-tools libsecret-1-dev gnome-keyring dbus-bin
  fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js runs the independent peers of some tests; a machine that already has its own
# Node.js (not from Debian) keeps it, since Debian's npm would replace it.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The independent implementations the tests talk to, pinned by tests/package-lock.json.
npm ci --prefix "$(dirname "$0")/../tests" --no-audit --no-fund
# The main window's page: its framework, bundler and type checker, pinned by pagina/package-lock.json.
npm ci --prefix "$(dirname "$0")/../pagina" --no-audit --no-fund
