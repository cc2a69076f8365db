#!/usr/bin/env bash
# Installs whatever the build and the tests need and the machine lacks (Debian 12).
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libboost-thread-dev libboost-system-dev
  libcurl4-gnutls-dev liblzo2-dev libturbojpeg0-dev libjpeg62-turbo-dev
  libmediainfo-dev libsodium-dev libcpp-httplib-dev
  libwxgtk3.2-dev
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxtst-dev libxi-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext
  # tests: independent peers and a display
  xvfb xdotool x11-utils imagemagick libjpeg-turbo-progs curl lzop
  python3 python3-pil python3-lzo iproute2 tcpdump
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
