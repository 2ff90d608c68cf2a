#!/usr/bin/env bash
# Puts the real MP3 files that the tests read (scripts/realworld.txt: 75 files of eight Debian
# packages, about 15 MB) into the project's cache folder and prints the folder's path.
#
# usage: scripts/realworld.sh [--offline]
#   The packages are fetched by name (apt-get download: about 75 MB, once per machine) into a
#   temporary folder, unpacked there with dpkg -x, and only the listed files are kept, each checked
#   against its SHA-256; nothing of the packages is installed or run. When the packages cannot be
#   had (no network, a package gone from the archive, a file changed), the files are taken from
#   the shared real-world folder beside the checkout (../shared/realworld), checked the same way.
#   --offline skips the packages and goes to that folder at once.
#
#   The cache: $CAMERA_CACHE_DIR/realworld, else $XDG_CACHE_HOME/camera-modules/realworld, else
#   ~/.cache/camera-modules/realworld (build/.cache/... without a HOME). A complete cache is used
#   as it is (nothing is fetched).
#   The path goes to standard output, progress and errors to standard error; exit status 1 when
#   neither the packages nor the shared folder gave every file (the reason is printed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
list="$top/scripts/realworld.txt"
offline=0
for a in "$@"; do
  case $a in
    --offline) offline=1 ;;
    -h|--help) sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "realworld.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
say() { echo "realworld: $*" >&2; }

cache=${CAMERA_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-$top/build}/.cache}/camera-modules}
dest="$cache/realworld"
shared="$(cd "$top/.." && pwd)/shared/realworld"
# The stamp names the list the folder was made from: a changed list makes a new folder.
stamp=$(sha256sum "$list" | cut -c1-16)

if [ -f "$dest/.complete" ] && [ "$(cat "$dest/.complete")" = "$stamp" ]; then
  echo "$dest"
  exit 0
fi

mapfile -t entries < <(grep -v -E '^\s*(#|$)' "$list")
mapfile -t packages < <(printf '%s\n' "${entries[@]}" | cut -f1 | sort -u)
mkdir -p "$cache"
work=$(mktemp -d "$cache/.realworld.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# take ROOT: copies every listed file from ROOT (ROOT/PACKAGE/ holds the unpacked package, or
# the shared folder's PACKAGE/NAME files) into the new folder, checked; says what is wrong.
take() {
  local root=$1 layout=$2 ok=0 pkg sum path name from
  for e in "${entries[@]}"; do
    IFS=$'\t' read -r pkg sum path <<<"$e"
    name=${path##*/}
    if [ "$layout" = package ]; then from="$root/$pkg/$path"; else from="$root/$pkg/$name"; fi
    mkdir -p "$work/out/$pkg"
    if [ ! -f "$from" ]; then
      say "$pkg: $path is missing"; ok=1; continue
    fi
    if [ "$(sha256sum <"$from" | cut -d' ' -f1)" != "$sum" ]; then
      say "$pkg: $path is not the file the tests were made with (SHA-256 differs)"; ok=1; continue
    fi
    cp "$from" "$work/out/$pkg/$name"
  done
  for pkg in "${packages[@]}"; do
    if [ "$layout" = package ]; then from="$root/$pkg/usr/share/doc/$pkg/copyright"; else from="$root/$pkg/COPYRIGHT"; fi
    [ -f "$from" ] && cp "$from" "$work/out/$pkg/COPYRIGHT"
  done
  return $ok
}

# The package lists may be empty on a fresh machine; as root they are fetched once.
have_lists() { apt-cache show --no-all-versions "${packages[@]}" >/dev/null 2>&1; }

fetch() {
  command -v apt-get >/dev/null && command -v dpkg >/dev/null || { say "apt-get or dpkg is missing"; return 1; }
  if ! have_lists; then
    if [ "$(id -u)" -eq 0 ]; then
      say "updating the package lists (apt-get update)"
      apt-get update -qq >/dev/null 2>&1 || true
    fi
    have_lists || { say "the package lists do not know ${packages[*]}"; return 1; }
  fi
  mkdir "$work/debs"
  # apt fetches as its own user where it can write; otherwise it says so and fetches as root.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chmod 755 "$work"; chown _apt "$work/debs"; fi
  say "fetching ${packages[*]} (apt-get download, about 75 MB)"
  (cd "$work/debs" && apt-get download -q -o Acquire::Retries=1 -o Acquire::http::Timeout=30 \
                        "${packages[@]}" >/dev/null) || { say "apt-get download failed"; return 1; }
  for pkg in "${packages[@]}"; do
    local deb
    deb=$(ls "$work/debs/${pkg}_"*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || { say "$pkg: no package was fetched"; return 1; }
    mkdir -p "$work/pkg/$pkg"
    dpkg -x "$deb" "$work/pkg/$pkg"
  done
  take "$work/pkg" package
}

if [ $offline -eq 0 ] && fetch; then
  from="Debian packages ${packages[*]}"
else
  rm -rf "$work/out" "$work/pkg" "$work/debs"
  mkdir "$work/out"
  [ $offline -eq 1 ] || say "the packages could not be had; trying the shared folder $shared"
  if [ ! -d "$shared" ]; then
    if [ $offline -eq 1 ]; then say "no real files: $shared is absent (--offline: no packages fetched)"
    else say "no real files: the packages could not be had and $shared is absent"; fi
    exit 1
  fi
  take "$shared" shared || { say "no real files: $shared does not hold every listed file"; exit 1; }
  from="$shared"
fi

echo "real MP3 files for the tests, taken from $from by scripts/realworld.sh" >"$work/out/README"
echo "$stamp" >"$work/out/.complete"
# Into place in one step. In the way: an older folder (moved aside), or the same files that a
# run beside this one has just put there (kept).
if ! mv -T "$work/out" "$dest" 2>/dev/null; then
  if [ "$(cat "$dest/.complete" 2>/dev/null)" != "$stamp" ]; then
    mv -T "$dest" "$work/old" && mv -T "$work/out" "$dest"
  fi
fi
[ "$(cat "$dest/.complete" 2>/dev/null)" = "$stamp" ] || { say "could not put the files into $dest"; exit 1; }
say "$(grep -c -v -E '^\s*(#|$)' "$list") files in $dest (from $from)"
echo "$dest"
