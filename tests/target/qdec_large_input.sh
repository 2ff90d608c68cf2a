#!/usr/bin/env bash
# Large inputs in the 32-bit build:
#   - the PowerPC qdec (32-bit) calls the C library's large-file routines (fopen64, fstat64,
#     ftello64, ...) and none of the 32-bit-offset ones: on a 32-bit system those fail on a file
#     of 2 GiB or more (EOVERFLOW). qemu-ppc runs on a 64-bit kernel, which does not refuse such
#     opens, so the routines are checked in the program itself;
#   - it reads a file of more than 2 GiB (a stream followed by a hole, as a sparse file) and
#     decodes the same samples as from the stream alone.
# Usage: qdec_large_input.sh PPC_QDEC STREAM NM EMULATOR...
set -uo pipefail
qdec=$1 stream=$2 nm=$3
shift 3
emu=("$@")
small=$("$nm" -D "$qdec" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' |
        grep -E '^(fopen|open|fstat|stat|lstat|ftello|fseeko|lseek|mkstemp)$' | tr '\n' ' ')
if [ -n "$small" ]; then
  echo "FAIL: qdec calls routines with 32-bit file offsets: $small"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$stream" "$work/big.mp3" && truncate -s $((2 * 1024 * 1024 * 1024 + 65536)) "$work/big.mp3" || {
  echo "SKIP: cannot make a sparse file of 2 GiB in $work"
  exit 77
}
"${emu[@]}" "$qdec" -q "$stream" "$work/small.wav" || { echo "FAIL: qdec on $stream"; exit 1; }
if ! "${emu[@]}" "$qdec" -q "$work/big.mp3" "$work/big.wav"; then
  echo "FAIL: qdec cannot decode an input of 2 GiB + 64 KiB"
  exit 1
fi
if ! cmp -s "$work/small.wav" "$work/big.wav"; then
  echo "FAIL: the 2 GiB input decodes differently from its stream alone"
  exit 1
fi
echo "ok: an input of $(stat -c %s "$work/big.mp3") bytes decodes as its stream alone"
