#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project (run as root, or
# with sudo available). Packages already present are left alone. dpkg-dev brings dpkg-shlibdeps,
# which computes the Debian package's dependencies.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev clang libclang-rt-14-dev
          libzip-dev zlib1g-dev unzip dpkg-dev libsodium-dev minisign)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
