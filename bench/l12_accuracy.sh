#!/usr/bin/env bash
# Layer I/II accuracy against mpg123, whole file and worst 20 ms segment, for one qdec binary:
# the ISO Layer I and II compliance streams and loud material made at run time (0 dBFS sines
# and sweeps, full-scale stereo noise, with sox and twolame). Run it with two qdec binaries to
# compare two builds of the decoder.
#
#   bash bench/l12_accuracy.sh [--qdec PATH] [--report PATH] [--keep DIR]
#
# Defaults: build/bin/qdec and build/bin/accuracy_report. Prints "name whole worst lag gain"
# per stream (dB; worst: the worst 20 ms segment, as the accuracy tests judge it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
qdec=$top/build/bin/qdec
report=$top/build/bin/accuracy_report
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --qdec) qdec=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "l12_accuracy: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for t in sox twolame mpg123; do
  command -v $t >/dev/null || { echo "l12_accuracy: $t is missing" >&2; exit 1; }
done
if [ -n "$keep" ]; then work=$keep; mkdir -p "$work"; else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
conf=$top/../shared/conformance

streams=()
for n in l1-fl1 l1-fl2 l1-fl3 l1-fl4 l1-fl5 l1-fl6 l1-fl7 l1-fl8 l2-fl10 l2-fl11 l2-fl12 l2-fl13 \
         l2-fl14 l2-fl15 l2-fl16 l2-test32 l2-nonstandard-free_format; do
  [ -f "$conf/$n.bit" ] && streams+=("$conf/$n.bit")
done

# Loud material: 0 dBFS sines in the kept band and sweeps over it, at three rates, stereo and
# mono; full-scale noise. sox -R: repeatable.
for rate in 32000 44100 48000 24000; do
  sox -R -n -r $rate -c 2 -b 16 "$work/sine$rate.wav" synth 3 sine 440 gain -n 0 >/dev/null 2>&1
  sox -R -n -r $rate -c 2 -b 16 "$work/sweep$rate.wav" synth 3 sine 20:$((rate / 11)) gain -n 0 >/dev/null 2>&1
  br=192; [ $rate -lt 32000 ] && br=128
  twolame --quiet -b $br -m s "$work/sine$rate.wav" "$work/sine0db_${rate}_s.mp2"
  twolame --quiet -b $br -m j "$work/sweep$rate.wav" "$work/sweep0db_${rate}_j.mp2"
  twolame --quiet -b $((br / 2)) -m m "$work/sweep$rate.wav" "$work/sweep0db_${rate}_m.mp2"
  streams+=("$work/sine0db_${rate}_s.mp2" "$work/sweep0db_${rate}_j.mp2" "$work/sweep0db_${rate}_m.mp2")
done
sox -R -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 3 whitenoise lowpass 4000 gain -n -0.5 >/dev/null 2>&1
twolame --quiet -b 256 -m s "$work/noise.wav" "$work/noise_fs_44100_s.mp2"
streams+=("$work/noise_fs_44100_s.mp2")

printf '%-34s %8s %8s %4s %7s\n' stream whole_dB worst_dB lag gain
for s in "${streams[@]}"; do
  name=$(basename "$s"); name=${name%.*}
  "$qdec" -q -r "$s" "$work/$name.raw"
  "$report" "$s" "$work/$name.raw" | awk -v n="$name" '{ printf "%-34s %8.2f %8.2f %4d %7.4f\n", n, $3, $5, $7, $9 }'
done
