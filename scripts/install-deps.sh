#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorivex needs.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev googletest
  # libraries of the image writers, glyph rendering and font discovery
  libfreetype-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev
  libopenjp2-7-dev libjbig-dev libfontconfig-dev fontconfig
  # fonts the engine resolves the standard fonts to, and test fonts
  fonts-urw-base35 fonts-dejavu-core
  # a font covering Chinese, Japanese, Korean and Latin, which stands in for
  # CID fonts of those character collections that are neither embedded nor
  # configured (small: a 5 MB TrueType collection)
  fonts-wqy-microhei
  # outside references used by the tests
  qpdf mupdf-tools ghostscript imagemagick libtiff-tools libjpeg-turbo-progs
  libopenjp2-tools python3 python3-fonttools python3-numpy python3-pil python3-pikepdf
  jbig2dec img2pdf jbigkit-bin libwmf-bin python3-scipy
  # image writers of the converter
  libgif-dev libmagickwand-dev
  # the converter window (wxWidgets on GTK 3, and GTK itself where the window
  # asks GTK directly: the file list's row tooltips), its update check, and a
  # display server for the window tests
  libwxgtk3.2-dev libgtk-3-dev libcurl4-openssl-dev xvfb xauth
  # benchmarks and fuzzing
  libbenchmark-dev clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
