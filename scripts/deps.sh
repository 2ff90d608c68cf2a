#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# As root it installs them; otherwise it prints the one apt-get line needed and fails.
#   deps.sh          everything: host build, tests, PowerPC target build
#   deps.sh --host   only what the host build and the main job need (the list above the line
#                    "# -- target" in packages.txt); no cross compiler
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host_only=0
[ "${1:-}" = "--host" ] && host_only=1
if [ $host_only -eq 1 ]; then
  list=$(sed '/^# -- target/,$d' "$here/packages.txt")
else
  list=$(cat "$here/packages.txt")
fi
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' <<<"$list")
cross() { [ $host_only -eq 1 ] || exec bash "$here/cross-toolchain.sh"; }
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  cross
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps: missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
cross
