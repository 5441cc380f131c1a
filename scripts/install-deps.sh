#!/usr/bin/env bash
# Installs every Debian package that Pagemint's build, tests and run need. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  # window layer
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core xvfb xauth xdg-utils
  # image codecs
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev zlib1g-dev
  # scanners and printers
  libsane-dev libsane1 sane-utils libcups2-dev
  # the logon session (logind over the system bus)
  libsystemd-dev
  # logon tests: a private system bus with a stand-in logind
  dbus-daemon python3-dbusmock
  # a tray host, window manager and pointer for the tray screenshots
  trayer openbox xdotool x11-utils
  # printing tests: a private cupsd with the generic PDF printer driver (read back with poppler)
  cups-daemon cups-client cups-filters
  # text recognition (Tesseract with English and its orientation data)
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-osd libtesseract-dev libleptonica-dev
  # the second build: clang with its sanitizers and libFuzzer, its OpenMP (the OCR unit) and
  # llvm-symbolizer for readable sanitizer reports
  clang libclang-rt-dev libomp-dev llvm
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the standard tools the benchmarks compare against
  libjpeg-turbo-progs unpaper imagemagick ocrmypdf poppler-utils qpdf img2pdf libtiff-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
