#!/usr/bin/env bash
# Checks the instruction counter of the target cost benchmark (bench/insn_count.cpp) against
# qemu itself: a program's count from ordinary translation blocks must equal its count with one
# instruction per block (-singlestep), where every logged block execution is one instruction; and
# the work function's count must grow by the same amount for each further 1000 iterations.
# Usage: insn_count_check.sh INSN_COUNT PROBE NM
set -euo pipefail
counter=$1 probe=$2 nm=$3
if [ ! -x "$counter" ]; then
  if [ -n "${CAMERA_TESTS_STRICT:-}" ] && [ "${CAMERA_TESTS_STRICT}" != 0 ]; then
    echo "FAIL: the host build's insn_count ($counter) is missing (CAMERA_TESTS_STRICT is set)"
    exit 1
  fi
  echo "SKIP: the host build's insn_count ($counter) is missing: build build/ first"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nm" -n --defined-only "$probe" > "$work/syms"
count() { # MODE N -> "total work-phase instructions, of which in mix"
  local mode=$1 n=$2
  qemu-ppc $mode -d nochain,exec,in_asm -D "$work/log" "$probe" "$n" >/dev/null
  "$counter" --symbols "$work/syms" "$work/log" > "$work/out"
  local total mix
  total=$(sed -nE 's/^SUMMARY phase=work total=([0-9]+).*/\1/p' "$work/out")
  mix=$(awk '$NF == "mix" {print $1; exit}' "$work/out")
  echo "$total $mix"
}
read -r t1 m1 <<<"$(count "" 1000)"
read -r s1 _ <<<"$(count -singlestep 1000)"
read -r t2 m2 <<<"$(count "" 2000)"
read -r t3 m3 <<<"$(count "" 3000)"
echo "work phase: $t1 instructions (blocks), $s1 (one instruction a block); mix: $m1, $m2, $m3"
[ "$t1" = "$s1" ] || { echo "FAIL: counts differ between the two modes"; exit 1; }
[ $((m2 - m1)) -eq $((m3 - m2)) ] && [ $((m2 - m1)) -gt 0 ] ||
  { echo "FAIL: the loop's count does not grow linearly"; exit 1; }
echo "ok: $(( (m2 - m1) / 1000 )) instructions an iteration"
