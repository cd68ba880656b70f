#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, on a fresh Debian 12 machine (run as root).
# Idempotent: a machine that already has them only pays for the dpkg queries.
set -euo pipefail

packages=(
  cmake ninja-build python3 git dpkg-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  gnulib googletest
  wine wine32:i386 wine64
  xvfb xauth imagemagick fonts-wqy-microhei
  clang libclang-rt-14-dev libssl-dev
  openssl python3-cryptography
  nsis 7zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

src_list=/etc/apt/sources.list.d/ondrel-deb-src.sources
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
if [ ! -f "$src_list" ]; then
  # Source packages of the same archive: the dependencies are built from them for the target.
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
