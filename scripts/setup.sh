#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (run as root,
# or with sudo available), and any further packages named on the command line.
# Safe to run again: it installs only what is missing.
#
#   scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
