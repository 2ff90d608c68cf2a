#!/usr/bin/env bash
# The cost of a large card folder: a card of FILES files, SAME of them sharing one name stem
# (long names that all shorten to "AAAAAA~N.TXT"), the others of distinct stems, and one short
# MP3 written last; camsim plays one pass over it. Prints the whole-process time and memory
# (/usr/bin/time) of the run, and for comparison of reading the folder with every entry's time,
# sorted (find -printf | sort), which is what listing it costs at the least.
#
# usage: bench/card_folder.sh [BUILD_DIR] [FILES] [SAME] [MP3]
#   defaults: build, 10000, 1000, demo/01_HELLO.MP3
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
files=${2:-10000}
same=${3:-1000}
mp3=${4:-$top/demo/01_HELLO.MP3}
card=$(mktemp -d)
trap 'rm -rf "$card"' EXIT
for ((i = 1; i <= same; i++)); do : >"$card/aaaaaaaa_long_name_$i.txt"; done
for ((i = same + 1; i <= files; i++)); do : >"$card/f$i.txt"; done
cp "$mp3" "$card/SONG.MP3"
echo "card: $files files ($same sharing one stem) and one MP3"
/usr/bin/time -f "  find | sort: %e s elapsed, %U s user, %S s system, %M KB" \
  sh -c "find '$card' -maxdepth 1 -printf '%T@ %f\n' | sort >/dev/null"
/usr/bin/time -f "  camsim play --passes 1: %e s elapsed, %U s user, %S s system, %M KB" \
  "$build/bin/camsim" play --card "$card" --passes 1 --out "$card/../card_folder_bench.wav" >/dev/null
rm -f "$card/../card_folder_bench.wav"
