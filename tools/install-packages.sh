#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, on a Debian 12 machine (run as root),
# and gives apt the deb-src entries that tools/build-deps.sh fetches source packages with.
# Idempotent: a machine that already has everything only pays for the dpkg and apt queries.
#
# apt's sources may be the deb822 /etc/apt/sources.list.d/debian.sources of container images, the
# one-line /etc/apt/sources.list written by Debian's installer, both, or more files besides:
# tools/apt-deb-src.py asks apt which entries are the Debian archive's and writes the missing
# deb-src entries atomically (tools/check-install-packages.sh tries the layouts). Every path comes
# from apt's configuration, so APT_CONFIG can point a run at a scratch copy of /etc/apt.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)

packages=(
  cmake ninja-build python3 git dpkg-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  gnulib googletest
  wine wine32:i386 wine64
  xvfb xauth imagemagick fonts-wqy-microhei
  clang libclang-rt-14-dev clang-format-14 libssl-dev
  openssl python3-cryptography
  nsis 7zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Our own deb-src lists are written anew below; one that apt refuses would stop every apt command.
eval "$(apt-config shell parts Dir::Etc::sourceparts/d)"
if ! apt-get indextargets --no-release-info >/dev/null 2>&1; then
  rm -f "${parts%/}/ondrel-deb-src.list" "${parts%/}/ondrel-deb-src.sources"
fi

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
[ ${#missing[@]} -gt 0 ] && need_update=1
# Which entries are the Debian archive's, apt knows from the release files an update fetched.
origins=$(apt-get indextargets --format '$(ORIGIN)' 'Target-Of: deb' 2>/dev/null || true)
grep -qx Debian <<<"$origins" || need_update=1

[ $need_update = 1 ] && apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

status=0
python3 "$tools/apt-deb-src.py" || status=$?
case $status in
  0) ;;
  3) apt-get update -q ;;  # new deb-src entries: fetch their indexes
  *) echo "install-packages: the deb-src entries could not be set up" >&2; exit 1 ;;
esac
