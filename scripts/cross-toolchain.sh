#!/usr/bin/env bash
# Sets up the PowerPC cross compiler for the target build in /opt/camera-ppc-cross.
#
# Debian's gcc-12-powerpc-linux-gnu and g++-12-powerpc-linux-gnu declare a conflict with
# gcc-multilib, which the 32-bit host build needs, so the two cannot be installed side by side.
# Everything else the cross build needs installs normally (scripts/packages.txt: binutils, cpp,
# the target's C library and libstdc++, qemu-user). This script fetches the two compiler
# packages with `apt-get download` and unpacks them with `dpkg -x` into a private prefix that
# dpkg does not manage; the prefix links back to the installed target libraries and headers, so
# the relocated driver finds them where it looks for them. Nothing under /usr is touched.
#
# Usage: bash scripts/cross-toolchain.sh [PREFIX]   (default /opt/camera-ppc-cross; as root)
set -euo pipefail
prefix=${1:-/opt/camera-ppc-cross}
triplet=powerpc-linux-gnu
pkgs=(gcc-12-$triplet g++-12-$triplet)
want=$(dpkg-query -W -f='${Version}' cpp-12-$triplet 2>/dev/null || true)
if [ -z "$want" ]; then
  echo "cross-toolchain: cpp-12-$triplet is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi
stamp=$prefix/.version
if [ -x "$prefix/usr/bin/$triplet-g++-12" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "cross-toolchain: run as root to unpack the cross compiler into $prefix" >&2
  exit 1
fi
echo "cross-toolchain: unpacking ${pkgs[*]} ($want) into $prefix" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
# The compiler packages must match the installed cpp and target libraries exactly.
if ! apt-get download "${pkgs[@]/%/=$want}" >/dev/null 2>&1; then
  apt-get update -qq >/dev/null
  apt-get download "${pkgs[@]/%/=$want}" >/dev/null
fi
rm -rf "$prefix.new"
mkdir -p "$prefix.new"
for deb in ./*.deb; do dpkg -x "$deb" "$prefix.new"; done
# The relocated driver looks for the target's headers and libraries next to itself.
ln -sfn /usr/$triplet "$prefix.new/usr/$triplet"
libdir=usr/lib/gcc-cross/$triplet/12
for f in /$libdir/*; do
  [ -e "$prefix.new/$libdir/$(basename "$f")" ] || ln -s "$f" "$prefix.new/$libdir/"
done
for tool in gcc g++; do ln -sfn "$triplet-$tool-12" "$prefix.new/usr/bin/$triplet-$tool"; done
echo "$want" > "$prefix.new/.version"
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
