#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then configures and builds
# velkran in Release mode. The binary ends at build/velkran.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake git pkg-config
  libcli11-dev libfmt-dev libtomlplusplus-dev nlohmann-json3-dev
  libcurl4-openssl-dev libutf8proc-dev libssl-dev libgtest-dev libcpp-httplib-dev
  openssh-client openssh-server openssl python3
  zsh fish man-db groff-base dpkg-dev
)
source scripts/install_missing.sh
install_missing "${packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
