#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project:
# the tool chain, the test libraries and the real Firebird 3 client and engine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libreadline-dev
          libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
          libclang-rt-14-dev clang-format gdb
          qt6-base-dev libqt6test6 libgl-dev fonts-wine fontconfig xdg-utils
          designer-qt6 qt6-tools-dev libqt6opengl6-dev qt6-qpa-plugins)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# The server package must not start a system-wide server on installation; tests
# start their own on a free loopback port.
if printf '%s\n' "${missing[@]}" | grep -q '^firebird3.0-server$'; then
  echo "firebird3.0-server shared/firebird/enabled boolean false" | $sudo debconf-set-selections || true
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod +x /usr/sbin/policy-rc.d
  trap '$sudo rm -f /usr/sbin/policy-rc.d' EXIT
fi
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
