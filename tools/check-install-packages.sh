#!/usr/bin/env bash
# Runs tools/install-packages.sh against scratch copies of /etc/apt in the layouts a Debian 12
# machine may have, and checks what it leaves behind:
#
#   deb822        /etc/apt/sources.list.d/debian.sources only (container images)
#   classic       /etc/apt/sources.list only, as Debian's installer writes it
#   both          the archive in sources.list, the security archive in debian.sources
#   has-deb-src   sources.list that already has deb-src lines: nothing to add
#   third-party   deb822 plus a local repository of another origin, which is left alone
#   old-empty     deb822 plus the empty ondrel-deb-src.sources an older script left behind
#   old-copy      deb822 plus the deb-src copy an older script wrote: kept as it is
#   old-refused   deb822 plus an ondrel-deb-src.list that apt refuses (no Signed-By): replaced
#   no-debian     only the other origin: a failure that writes nothing
#
# Each layout gets its own scratch folder (APT_CONFIG points apt there; the dpkg database is the
# machine's). Every successful layout must give apt a deb-src for every Debian release and
# component, `apt-cache showsrc zlib` must answer, and a second run must change nothing.
#
# Run it as root on a Debian 12 machine that can reach the package archive, after
# tools/install-packages.sh has installed the packages (else the runs here install them). It takes
# about a minute (two apt-get update runs per layout) and changes nothing outside its scratch
# folder. The mirror is the one this machine's apt sources use. CI runs it (.ci/run) right after
# tools/install-packages.sh; tests/run.sh does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/ondrel-apt-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The machine's Debian archive and security archive, as apt reads them.
mirrors=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Target-Of: deb' 'Origin: Debian' | sort -u)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
archive=$(awk -v r="$codename" '$1 == r {print $2; exit}' <<<"$mirrors")
security=$(awk -v r="$codename-security" '$1 == r {print $2; exit}' <<<"$mirrors")
if [ -z "$archive" ] || [ -z "$security" ]; then
  echo "this machine's apt sources name no Debian archive and security archive for $codename" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

deb822_stanza() {  # URI SUITES
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$1" "$2" "$keyring"
}

classic_head() {
  cat <<EOT
#

# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 NETINST with firmware 20240210-11:27]/ bookworm contrib main non-free-firmware

EOT
}

# A local repository of another origin, without sources.
make_other_repo() {
  local repo=$1
  mkdir -p "$repo"
  : > "$repo/Packages"
  { printf 'Origin: Elsewhere\nLabel: Elsewhere\nDate: %s\nSHA256:\n' "$(date -R -u)"
    printf ' %s %s Packages\n' "$(sha256sum < "$repo/Packages" | cut -d' ' -f1)" 0; } > "$repo/Release"
}

# layout NAME: fills $etc for the layout.
layout() {
  local name=$1 etc=$2 parts=$2/sources.list.d
  case $name in
    deb822)
      { deb822_stanza "$archive" "$codename $codename-updates"; echo; deb822_stanza "$security" "$codename-security"; } \
        > "$parts/debian.sources" ;;
    classic)
      { classic_head
        echo "deb $archive $codename main non-free-firmware"
        echo
        echo "deb $security $codename-security main non-free-firmware"
        echo
        echo "# $codename-updates, to get updates before a point release is made;"
        echo "# see https://www.debian.org/doc/manuals/debian-reference/ch02.en.html#_updates_and_backports"
        echo "deb $archive $codename-updates main non-free-firmware"; } > "$etc/sources.list" ;;
    both)
      { echo "deb $archive $codename main"; echo "deb $archive $codename-updates main"; } > "$etc/sources.list"
      deb822_stanza "$security" "$codename-security" > "$parts/debian.sources" ;;
    has-deb-src)
      { classic_head
        echo "deb $archive $codename main"; echo "deb-src $archive $codename main"
        echo "deb $security $codename-security main"; echo "deb-src $security $codename-security main"; } \
        > "$etc/sources.list" ;;
    third-party|no-debian)
      make_other_repo "$etc/../other-repo"
      echo "deb [trusted=yes] file:$(cd "$etc/.." && pwd)/other-repo ./" > "$parts/other.list"
      [ "$name" = no-debian ] ||
        { deb822_stanza "$archive" "$codename $codename-updates"; echo; deb822_stanza "$security" "$codename-security"; } \
          > "$parts/debian.sources" ;;
    old-empty)
      layout deb822 "$etc"
      : > "$parts/ondrel-deb-src.sources" ;;
    old-copy)
      layout deb822 "$etc"
      sed 's/^Types: deb$/Types: deb-src/' "$parts/debian.sources" > "$parts/ondrel-deb-src.sources" ;;
    old-refused)
      layout deb822 "$etc"
      echo "deb-src $archive $codename main" > "$parts/ondrel-deb-src.list" ;;
  esac
}

# A listing of the scratch sources with their contents, to compare runs.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum; find . | sort); }

failures=0
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

for name in deb822 classic both has-deb-src third-party old-empty old-copy old-refused no-debian; do
  dir=$scratch/$name
  etc=$dir/etc
  mkdir -p "$etc/sources.list.d" "$etc/apt.conf.d" "$etc/preferences.d" "$dir/state/lists/partial" \
           "$dir/cache/archives/partial"
  cp -a /etc/apt/trusted.gpg.d "$etc/"
  cat > "$dir/apt.conf" <<EOT
Dir::Etc "$etc";
Dir::State "$dir/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$dir/cache";
EOT
  layout "$name" "$etc"
  export APT_CONFIG=$dir/apt.conf
  before=$(snapshot "$etc")

  status=0
  "$root/tools/install-packages.sh" > "$dir/run1.log" 2>&1 || status=$?
  if [ "$name" = no-debian ]; then
    [ $status != 0 ] || fail $name "succeeded without a Debian archive"
    [ "$(snapshot "$etc")" = "$before" ] || fail $name "changed the sources although it failed"
  else
    if [ $status != 0 ]; then
      fail $name "exit status $status"; tail -n 20 "$dir/run1.log"
    fi
    src=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Target-Of: deb-src' |
          sort -u) || fail $name "apt refuses the sources"
    while read -r uri release component; do
      grep -qxF "$uri $release $component" <<<"$src" || fail $name "no deb-src for $uri $release $component"
    done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Target-Of: deb' 'Origin: Debian' |
             sort -u || true)
    if grep -q 'other-repo' <<<"$src"; then fail $name "a deb-src for the other origin"; fi
    shown=$(apt-cache showsrc zlib 2>/dev/null || true)
    grep -q '^Version:' <<<"$shown" || fail $name "apt-cache showsrc zlib finds nothing"
    if [ -e "$etc/sources.list.d/ondrel-deb-src.sources" ] && [ ! -s "$etc/sources.list.d/ondrel-deb-src.sources" ]; then
      fail $name "left an empty ondrel-deb-src.sources"
    fi
    if [ "$name" = old-copy ] && [ "$(snapshot "$etc")" != "$before" ]; then
      fail $name "rewrote sources that already had every deb-src"
    fi
    if [ "$name" = old-refused ] && [ -e "$etc/sources.list.d/ondrel-deb-src.list" ]; then
      fail $name "kept the deb-src list that apt refuses"
    fi
    if [ "$name" = has-deb-src ] && ls "$etc/sources.list.d"/ondrel-deb-src.* >/dev/null 2>&1; then
      fail $name "wrote a deb-src list although sources.list has deb-src lines"
    fi
    after=$(snapshot "$etc")
    status=0
    "$root/tools/install-packages.sh" > "$dir/run2.log" 2>&1 || status=$?
    [ $status = 0 ] || fail $name "second run: exit status $status"
    [ "$(snapshot "$etc")" = "$after" ] || fail $name "the second run changed the sources"
  fi
  if [ -n "$(find "$etc" -name '.ondrel-deb-src.*')" ]; then fail $name "left a scratch folder in $etc"; fi
  if grep -q '^installing:' "$dir/run1.log"; then echo "note $name: the run installed packages"; fi
  echo "$name: done"
  unset APT_CONFIG
done

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all layouts pass"
