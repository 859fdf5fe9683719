#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root. A second
# run on a prepared machine installs nothing.
set -euo pipefail
packages=(cmake make gcc g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
          googletest wine wine64 wine32:i386 xvfb xauth imagemagick x11-utils
          fonts-wqy-microhei locales iproute2 util-linux strace)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
