#!/usr/bin/env bash
# Large inputs in the 32-bit build: the PowerPC qdec (32-bit, under qemu-ppc) opens and reads a
# file of more than 2 GiB (a stream followed by a hole, as a sparse file) and decodes the same
# samples as from the stream alone. Without large-file offsets the open fails at once.
# Usage: qdec_large_input.sh PPC_QDEC STREAM EMULATOR...
set -uo pipefail
qdec=$1 stream=$2
shift 2
emu=("$@")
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
