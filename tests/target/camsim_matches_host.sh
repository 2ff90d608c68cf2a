#!/usr/bin/env bash
# The files that go on the card, run as the camera runs them: the PowerPC camsim (under qemu-ppc)
# with the PowerPC modules gives what the host camsim gives with the host's modules:
#   - play: the demo card's codec output, the same WAV file byte for byte, and the same report
#     (formats, status lines, the clean end);
#   - load: the fixture emulator's card (laid out by each build with its own processor's
#     objects), the same load report (class, symbol table, every module in order, the bindings,
#     the emulator's result) and the same splash PNG. Addresses differ between the processors and
#     are left out; the ROM image holds every firmware export, so its record count is each
#     camsim's own export count (the PowerPC firmware adds its soft-float routines).
# Exit 77 (skipped) when the host build's camsim is missing; with CAMERA_TESTS_STRICT=1 that fails.
# Usage: camsim_matches_host.sh HOST_CAMSIM PPC_CAMSIM HOST_KIVO_CARD PPC_KIVO_CARD DEMO_CARD
set -uo pipefail
host=$1 ppc=$2 host_card=$3 ppc_card=$4 demo=$5
strict=0
[ -n "${CAMERA_TESTS_STRICT:-}" ] && [ "${CAMERA_TESTS_STRICT}" != 0 ] && strict=1
if [ ! -x "$host" ] || [ ! -d "$host_card" ]; then
  [ $strict -eq 1 ] && { echo "FAIL: the host build's camsim or card is missing ($host, $host_card)"; exit 1; }
  echo "SKIP: the host build's camsim or card is missing ($host, $host_card): build build/ first"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# Paths, addresses and host times are the run's own; everything else must agree.
normalise() {
  sed -E -e 's#(linked|written to|output written to) [^ ]*#\1 FILE#g' -e 's/0x[0-9a-f]{8}/ADDR/g' \
         -e 's/[0-9.]+ s of host time/HOST TIME/' -e 's/\(([0-9]+) records\)/(RECORDS records)/' "$1"
}

for side in host ppc; do
  cmd=${!side}
  "$cmd" play --card "$demo" --out "$work/$side.wav" >"$work/$side.play" 2>&1 || { echo "FAIL: $side play"; cat "$work/$side.play"; fail=1; }
done
if cmp "$work/host.wav" "$work/ppc.wav"; then
  echo "play: the same WAV file ($(stat -c %s "$work/host.wav") bytes)"
else
  echo "FAIL: the demo card's WAV files differ"; fail=1
fi
diff <(normalise "$work/host.play") <(normalise "$work/ppc.play") || { echo "FAIL: the play reports differ"; fail=1; }

# Both cards are listed by name: each build writes its card's objects in parallel jobs, so the
# order they were written in (the card's own order) differs from one build to the other.
"$host" load --card "$host_card" --card-order name --lcd "$work/host.png" >"$work/host.load" 2>&1 || { echo "FAIL: host load"; fail=1; }
"$ppc" load --card "$ppc_card" --card-order name --lcd "$work/ppc.png" >"$work/ppc.load" 2>&1 || { echo "FAIL: PowerPC load"; fail=1; }
if diff <(normalise "$work/host.load") <(normalise "$work/ppc.load"); then
  echo "load: the same report"; grep -E "linked, |returned" "$work/ppc.load"
else
  echo "FAIL: the load reports differ"; fail=1
fi
cmp "$work/host.png" "$work/ppc.png" && echo "load: the same splash PNG" || { echo "FAIL: the splash PNGs differ"; fail=1; }
for side in host ppc; do
  cmd=${!side}
  records=$(sed -nE 's/.*\(([0-9]+) records\).*/\1/p' "$work/$side.load")
  exports=$("$cmd" exports | wc -l)
  [ "$records" = "$exports" ] || { echo "FAIL: $side: $records ROM records, $exports firmware exports"; fail=1; }
done
exit $fail
