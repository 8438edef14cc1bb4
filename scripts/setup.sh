#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project (run as root, or
# with sudo available). Packages already present are left alone. dpkg-dev brings dpkg-shlibdeps,
# which computes the Debian package's dependencies; libsodium checks the signatures of pen drives
# and minisign makes them in the tests; systemd brings systemd-analyze and
# ansible-core ansible-playbook, with which the fleet-backup test checks the backup unit and
# playbook (installed without their recommended packages: the playbook needs nothing more).
# clang's fuzzer runtime comes in the package named after the clang version installed.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev clang
          libzip-dev zlib1g-dev unzip dpkg-dev libsodium-dev minisign)
lean=(systemd ansible-core)
missing=() missing_lean=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${lean[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_lean+=("$p")
done
# The fuzzer runtime's package for the installed clang ("" when clang tells no version).
runtime() {
  local major
  major=$(clang -dumpversion 2>/dev/null | cut -d. -f1) || major=
  if [ -n "$major" ]; then echo "libclang-rt-$major-dev"; fi
}
if command -v clang >/dev/null 2>&1; then
  rt=$(runtime)
  [ -z "$rt" ] || dpkg -s "$rt" >/dev/null 2>&1 || missing+=("$rt")
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_lean[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]} ${missing_lean[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missing_lean[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
  fi
fi
if ! command -v clang >/dev/null 2>&1; then
  echo "setup: clang did not install" >&2
  exit 1
fi
rt=$(runtime)
if [ -n "$rt" ] && ! dpkg -s "$rt" >/dev/null 2>&1; then
  echo "Installing: $rt"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$rt"
fi
