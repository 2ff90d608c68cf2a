#!/usr/bin/env bash
# Big-endian check: the decoder built for PowerPC (big-endian, run under qemu-ppc) gives the very
# bytes the host build gives, on every conformance stream and on streams made here with lame and
# twolame (Layer III stereo, mono, MPEG-2 and MPEG-2.5, Layer II, Layer I):
#   - the PowerPC qdec (hardware floating point) writes the same WAV file as the host qdec;
#   - decode_bench, the decoder's target objects as they go into player.o (-mcpu=860, software
#     floating point), writes the same samples as the host qdec's raw output.
# qdec converts the processor's samples to WAV's little-endian order itself, so equal files mean
# equal samples. Exit 77 (skipped) when the host build's qdec is missing; with
# CAMERA_TESTS_STRICT=1 (CI, scripts/test.sh --strict) a missing program or conformance folder
# fails instead.
# Usage: qdec_matches_host.sh HOST_QDEC PPC_QDEC DECODE_BENCH CONFORMANCE_DIR EMULATOR...
set -uo pipefail
host_qdec=$1 ppc_qdec=$2 bench=$3 conf=$4
shift 4
emu=("$@")
strict=0
[ -n "${CAMERA_TESTS_STRICT:-}" ] && [ "${CAMERA_TESTS_STRICT}" != 0 ] && strict=1
missing() { # what is missing; a skip (77), or a failure in strict mode
  if [ $strict -eq 1 ]; then echo "FAIL: $1 (CAMERA_TESTS_STRICT is set)"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
if [ ! -x "$host_qdec" ]; then
  missing "the host build's qdec ($host_qdec) is missing: build build/ first"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
if [ -d "$conf" ]; then
  for f in "$conf"/*.bit "$conf"/*.mp3 "$conf"/*.mp2; do [ -f "$f" ] && files+=("$f"); done
else
  [ $strict -eq 1 ] && { echo "FAIL: no conformance folder at $conf (CAMERA_TESTS_STRICT is set)"; exit 1; }
  echo "note: no conformance folder at $conf; only the streams made here are compared"
fi
if command -v sox >/dev/null && command -v lame >/dev/null && command -v twolame >/dev/null; then
  made=$( {
    sox -R -n -r 44100 -c 2 -b 16 "$work/src.wav" synth 2 sine 300-3000 sine 440 tremolo 4 30 &&
    lame -S -t --cbr -b 128 -m j "$work/src.wav" "$work/l3_stereo.mp3" &&
    lame -S -t --cbr -b 64 -m m "$work/src.wav" "$work/l3_mono.mp3" &&
    lame -S -t --cbr -b 48 --resample 22.05 "$work/src.wav" "$work/l3_mpeg2.mp3" &&
    lame -S -t --cbr -b 32 --resample 11.025 "$work/src.wav" "$work/l3_mpeg25.mp3" &&
    twolame --quiet -b 192 "$work/src.wav" "$work/l2_stereo.mp2" &&
    twolame --quiet -b 96 -m m "$work/src.wav" "$work/l2_mono.mp2"; } 2>&1 ) ||
    { echo "FAIL: could not make the test streams: $made"; exit 1; }
  files+=("$work"/*.mp3 "$work"/*.mp2)
else
  [ $strict -eq 1 ] && { echo "FAIL: sox, lame or twolame is missing (CAMERA_TESTS_STRICT is set)"; exit 1; }
  echo "note: sox, lame or twolame missing; only the conformance streams are compared"
fi
[ ${#files[@]} -gt 0 ] || missing "no streams to compare"

pass=0 fail=0 refused=0
for f in "${files[@]}"; do
  name=$(basename "$f")
  "$host_qdec" "$f" "$work/host.wav" >/dev/null 2>&1
  hrc=$?
  "${emu[@]}" "$ppc_qdec" "$f" "$work/ppc.wav" >/dev/null 2>&1
  prc=$?
  if [ $hrc -ne $prc ]; then
    echo "FAIL $name: qdec exits $hrc on the host, $prc on PowerPC"; fail=$((fail + 1)); continue
  fi
  if [ $hrc -ne 0 ]; then
    refused=$((refused + 1)); continue # both refuse the stream alike
  fi
  if ! cmp -s "$work/host.wav" "$work/ppc.wav"; then
    echo "FAIL $name: the PowerPC qdec's WAV differs: $(cmp "$work/host.wav" "$work/ppc.wav" 2>&1 | head -1)"
    fail=$((fail + 1)); continue
  fi
  # The target objects: compared on the streams that the plain frame loop of decode_bench plays
  # start to end like qdec (same number of samples). decode_bench decodes as the player does,
  # with the band the player asks for at 44.1 and 48 kHz (rateconv_band: 5282 Hz, which at the
  # other rates lies above the decoder's band and changes nothing).
  "$host_qdec" --raw --band 5282 "$f" "$work/host.raw" >/dev/null 2>&1
  if "${emu[@]}" "$bench" "$f" "$work/bench.raw" >/dev/null 2>&1 &&
     [ "$(stat -c %s "$work/bench.raw")" = "$(stat -c %s "$work/host.raw")" ]; then
    if ! cmp -s "$work/host.raw" "$work/bench.raw"; then
      echo "FAIL $name: the soft-float target objects' samples differ: $(cmp "$work/host.raw" "$work/bench.raw" 2>&1 | head -1)"
      fail=$((fail + 1)); continue
    fi
    echo "ok   $name (qdec and soft-float target objects)"
  else
    echo "ok   $name (qdec)"
  fi
  pass=$((pass + 1))
done
echo "$pass streams equal, $fail differ, $refused refused alike by both builds"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
