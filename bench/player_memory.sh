#!/usr/bin/env bash
# The memory the player uses: the module objects' sections (host and target builds), the peak
# heap of a play-through of the demo card on the simulated camera (from the kernel trace's
# malloc and free records), and the worst-case stack of each task on the camera's processor
# (bench/target_stack.sh) beside the stacks the tasks are created with.
#
#   bash bench/player_memory.sh [--card DIR]     (default: the bundled demo card)
#
# Needs the host build (build/) and the target build (build-ppc/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
card=$top/demo
while [ $# -gt 0 ]; do
  case "$1" in
    --card) card=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "player_memory: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
sections() { # SIZE-TOOL OBJECT: text (code), rodata, data, bss in bytes
  "$1" -A "$2" | awk -v o="${2#$top/}" '
    $1 ~ /^\.text/ {t += $2} $1 ~ /^\.rodata/ {r += $2} $1 ~ /^\.data/ {d += $2} $1 ~ /^\.bss/ {b += $2}
    END {printf "%-34s %8d %8d %8d %8d\n", o, t, r, d, b}'
}
printf '%-34s %8s %8s %8s %8s\n' object text rodata data bss
for m in player loader; do
  [ -f "$top/build/modules/$m.o" ] && sections size "$top/build/modules/$m.o"
  [ -f "$top/build-ppc/modules/$m.o" ] && sections powerpc-linux-gnu-size "$top/build-ppc/modules/$m.o"
done
echo
if [ -x "$top/build/bin/camsim" ] && [ -f "$top/build/modules/player.o" ]; then
  trace=$(mktemp)
  trap 'rm -f "$trace"' EXIT
  "$top/build/bin/camsim" play --card "$card" --passes 1 --out /dev/null --trace >"$trace" 2>&1
  awk '/malloc [0-9]+ -> block/ {sz[$6] = $3; cur += $3; if (cur > peak) peak = cur; n++}
       /free block/ {cur -= sz[$4]; delete sz[$4]}
       END {printf "heap, one pass of the card: %d allocations, peak %d bytes, %d bytes left at the end\n", n, peak, cur}' "$trace"
  grep -E 'spawn t[0-9]+ "(MainLoopTask|MP3Task|StreamSound)"' "$trace" | sed -E 's/.*spawn t[0-9]+ /task stack given: /' | sort -u
else
  echo "heap: build/bin/camsim or build/modules/player.o is missing"
fi
echo
echo "worst-case stack per task on the target (bytes, deepest path; firmware routines not counted):"
bash "$top/bench/target_stack.sh"
