#!/usr/bin/env bash
# The instructions qdec executes on the host at each of its vector levels (plain, sse2, avx2), for
# 60 s files made as bench/host_speed.sh makes them (128 kbit/s joint stereo, 64 kbit/s mono),
# with the hybrid filter bank's share. Valgrind's 32-bit x86 emulation has no AVX, so the count
# comes from qemu-i386 with its widest processor model (-cpu max, AVX2 included): its execution
# log, counted by bench/insn_count as for the camera (bench/target_cost.sh). The instruction dump
# of that log puts the bytes of an instruction longer than 8 bytes on a second line, which is
# dropped first so that each instruction counts once; on the SSE2 level the count then agrees
# with `valgrind --tool=callgrind` to within 0.1%.
#
#   bash bench/host_insn_count.sh [--seconds N]   (default 60 s of audio per file)
#
# Needs the host build (build/bin/qdec, build/bin/insn_count).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "host_insn_count: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
qdec=$top/build/bin/qdec
count=$top/build/bin/insn_count
for f in "$qdec" "$count"; do
  [ -x "$f" ] || { echo "host_insn_count: $f is missing: build build/ first" >&2; exit 1; }
done
for t in sox lame qemu-i386 nm; do
  command -v $t >/dev/null || { echo "host_insn_count: $t is missing (scripts/deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$top/bench/bench_files.sh"
bench_files "$work" "$seconds" l3_128_stereo l3_64_mono
nm -n --defined-only "$qdec" > "$work/qdec.nm"
# the filter bank's functions: alias reduction, transforms, windows, frequency inversion
bank='imdct|subband|hybrid|antialias|alias_stage|FreqInvert|freq_invert'
printf '%-15s %-6s %14s %14s %10s\n' file level instructions filter_bank per_granule
for name in l3_128_stereo l3_64_mono; do
  f=$work/$name.mp3
  for level in plain sse2 avx2; do
    qemu-i386 -cpu max -d nochain,exec,in_asm -D /dev/stdout "$qdec" -q --host-simd=$level "$f" /dev/null |
      grep -avE '^0x[0-9a-f]+:  ([0-9a-f]{2} )*[0-9a-f]{2}[[:space:]]*$' |
      "$count" --symbols "$work/qdec.nm" --top 1000 > "$work/count.txt"
    total=$(grep -o 'total=[0-9]*' "$work/count.txt" | cut -d= -f2)
    filter=$(grep -E "$bank" "$work/count.txt" | awk '{ s += $1 } END { print s + 0 }')
    # granules: the calls of the frequency inversion, one a granule
    granules=$(grep -E ' FreqInvert$' "$work/count.txt" | awk '{ print $4 }')
    awk -v n="$name" -v l="$level" -v t="$total" -v b="$filter" -v g="$granules" 'BEGIN {
          printf "%-15s %-6s %14d %14d %10.0f\n", n, l, t, b, (g > 0 ? b / g : 0) }'
  done
done
echo "instructions of qdec -q --host-simd=LEVEL FILE /dev/null under qemu-i386 -cpu max; filter_bank:"
echo "those of the hybrid filter bank's functions, per_granule: the same per granule; ${seconds} s files"
