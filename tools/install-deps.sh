#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are not touched and nothing is printed.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache mold pkg-config clang-16 libclang-rt-16-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev valgrind melt hyperfine
  # engine
  nlohmann-json3-dev libssl-dev libtbb-dev libfmt-dev
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  libasound2-dev libasound2-plugins alsa-utils
  libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libicu-dev fontconfig
  fonts-dejavu-core fonts-roboto fonts-liberation fonts-liberation2 fonts-noto-core fonts-noto-color-emoji
  fonts-materialdesignicons-webfont
  libharfbuzz-bin
  # reference tools used by tests
  imagemagick webp libtiff-tools pngcheck sox opencolorio-tools nodejs
  # application and program
  libgtk-3-dev libgtkmm-3.0-dev libpango1.0-dev libsoup2.4-dev glib-networking libsecret-1-dev
  librsvg2-dev libmd4c-dev libmd4c-html0-dev libosmgpsmap-1.0-dev libboost-stacktrace-dev
  libx11-dev libxtst-dev
  # UI tests
  xvfb xauth openbox xdotool x11-utils dbus dbus-x11 gnome-keyring openssl pcre2-utils python3-websockets
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
