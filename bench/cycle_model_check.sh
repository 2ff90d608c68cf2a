#!/usr/bin/env bash
# Checks the clock estimate of insn_count (bench/insn_count.cpp) on a listing made by hand in
# qemu's log format, whose clocks are counted here from the MPC8xx timings the counter models:
#   block A (5 instructions): lwz, then an add that uses the loaded register (+1); mullw, then a
#     store of its result (+1); bne: 7 clocks, and 1 more when the next block executed is not
#     the instruction after the bne (taken)
#   block B (4): divw (+10); lwz r3, then an add that does not read r3; blr: 14 clocks
# Executed A, B, A, B, each switch a taken branch: 7 + 1 + 14 + 1 + 7 + 1 + 14 = 45 clocks for
# 18 instructions.
# The instruction cache: A covers the 16-byte lines 0x1000000 and 0x1000001, B the line 0x1000011.
# In the default cache (4096 bytes, 2 ways, 16-byte lines: 128 sets) the three lines miss once:
# 3 misses, 45 + 3 x 10 = 75 clocks. In a direct-mapped cache of two lines (32,1,16) B's line
# and A's second share a set and evict each other: A 2, B 1, A 1, B 1 = 5 misses, 95 clocks; with
# 5 clocks a miss, 70. The sweep beside the default cache: one set of two ways (32 bytes) holds
# A's two lines, and B's evicts the older: A 2, B 1, A 2, B 1 = 6 misses.
# Usage: cycle_model_check.sh INSN_COUNT
set -euo pipefail
counter=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/syms" <<'SYMS'
10000000 T f
10000100 T g
SYMS
cat > "$work/log" <<'LOG'
IN: f
0x10000000:  81230000  lwz      r9, 0(r3)
0x10000004:  7d292214  add      r9, r9, r4
0x10000008:  7ca639d6  mullw    r5, r6, r7
0x1000000c:  90a10008  stw      r5, 8(r1)
0x10000010:  40820100  bne      0x10000110

Trace 0: 0x0 [00000000/10000000/00006000/00000200] f
IN: g
0x10000110:  7c6323d6  divw     r3, r3, r4
0x10000114:  80630000  lwz      r3, 0(r3)
0x10000118:  7ca52214  add      r5, r5, r4
0x1000011c:  4e800020  blr

Trace 0: 0x0 [00000000/10000110/00006000/00000200] g
Trace 0: 0x0 [00000000/10000000/00006000/00000200] f
Trace 0: 0x0 [00000000/10000110/00006000/00000200] g
LOG
check() { # EXPECTED ARGS...: the summary line insn_count gives with ARGS
  local want=$1
  shift
  "$counter" --symbols "$work/syms" "$@" "$work/log" > "$work/out"
  line=$(grep '^SUMMARY phase=startup' "$work/out")
  echo "$line"
  [ "$line" = "$want" ] || { echo "FAIL: expected $want"; exit 1; }
}
check "SUMMARY phase=startup total=18 cycles=45 icache_misses=3 icache_cycles=75 other=18"
check "SUMMARY phase=startup total=18 cycles=45 icache_misses=5 icache_cycles=95 other=18" --icache 32,1,16
check "SUMMARY phase=startup total=18 cycles=45 icache_misses=5 icache_cycles=70 other=18" --icache 32,1,16 \
      --miss-clocks 5
"$counter" --symbols "$work/syms" --sweep 32,4096 "$work/log" > "$work/out"
sweep=$(grep '^SWEEP phase=startup' "$work/out" | tr '\n' ' ')
echo "$sweep"
[ "$sweep" = "SWEEP phase=startup cache=32,2,16 misses=6 SWEEP phase=startup cache=4096,2,16 misses=3 " ] ||
  { echo "FAIL: expected the sweep's 6 and 3 misses"; exit 1; }
echo ok
