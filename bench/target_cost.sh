#!/usr/bin/env bash
# The decoder's cost on the camera's processor: counts the instructions that the target objects
# (-mcpu=860, software floating point) execute to decode a fixed set of files, under qemu-ppc,
# and reports them per second of audio and as the share of a 50 MHz processor.
#
#   bash bench/target_cost.sh [--seconds N] [--keep DIR] [--top N] [--icache SIZE,WAYS,LINE]
#                             [--miss-clocks N] [--sweep SIZE,SIZE...]
#
# Needs the host build (build/: insn_count, qdec) and the target build (build-ppc/:
# decode_bench), e.g. after `bash scripts/test.sh`. The files are made at run time with lame and
# twolame from one fixed source signal (sox with its repeatable random generator):
#   l3_128_stereo   Layer III, 128 kbit/s, joint stereo, 44.1 kHz  (the budgeted case)
#   l3_64_mono      Layer III, 64 kbit/s, mono, 44.1 kHz
#   l2_192_stereo   Layer II, 192 kbit/s, stereo, 44.1 kHz
#   l3_64_mpeg2     Layer III MPEG-2, 64 kbit/s, joint stereo, 22.05 kHz
#   l3_32_8k        Layer III MPEG-2.5, 32 kbit/s, mono, 8 kHz
#   l3_128_48k      Layer III, 128 kbit/s, joint stereo, 48 kHz
# The counts cover the steady-state decoding (every audio_decode call); the decoder's set-up
# (head_info3, audio_decode_init and its table building) is reported apart, once per file. The
# playback task's rate conversion to the codec's 11025 Hz (the band-limited converter, and at
# 44.1 kHz the band-edge low-pass) is counted apart too, per second of audio: its instructions
# ("convert_per_s") and clocks ("conv_clocks"), and "total_50MHz" the share of decoding and
# conversion together.
# Clocks are the counter's estimate from the MPC8xx core's documented timings (a multiply's or a
# load's result two clocks after issue, a divide 11 clocks, a taken branch two; caches and bus not
# modelled, so a floor): "share_50MHz" is clocks per second of audio over 50 MHz, "at_1ipc" the
# share if every instruction took one clock. Beside the floor, the same with a model of the
# core's instruction cache (bench/insn_count.cpp; --icache, default the MPC860's 4096 bytes, 2
# ways, 16-byte lines; --miss-clocks, default 10 clocks a miss): "imiss_per_s" its misses per
# second of audio, "icache_clk_per_s" the clocks with them and "icache_share" their share of 50 MHz;
# "conv_imiss_per_s" the misses of the rate conversion, which runs between the frames in the same
# cache. Then the same cache at other sizes (--sweep, default 2048,4096,8192 bytes; the ways and
# line of --icache), in the same pass: misses and clocks per second of audio of the decoding.
# "stack" is the decoding's stack high water in bytes (decode_bench paints the stack).
# Budget: Layer III 128 kbit/s stereo 44.1 kHz within 25% of 50 MHz = 12.5 million instructions
# per second of audio; goals: that file <= 5 M, Layer II 192 kbit/s <= 8 M, MPEG-2 <= 3 M.
# Rate conversion: at most 1.5 million instructions per second of audio; decoding and conversion
# together within 10% of 50 MHz at every rate and bit rate.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=4
keep=
ntop=15
icache=4096,2,16
miss_clocks=10
sweep=2048,4096,8192
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --top) ntop=$2; shift 2 ;;
    --icache) icache=$2; shift 2 ;;
    --miss-clocks) miss_clocks=$2; shift 2 ;;
    --sweep) sweep=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "target_cost: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
counter=$top/build/bin/insn_count
bench=$top/build-ppc/bin/decode_bench
for f in "$counter" "$bench"; do
  [ -x "$f" ] || { echo "target_cost: $f is missing: build build/ and build-ppc/ first" >&2; exit 1; }
done
for t in sox lame twolame qemu-ppc powerpc-linux-gnu-nm; do
  command -v $t >/dev/null || { echo "target_cost: $t is missing (scripts/deps.sh)" >&2; exit 1; }
done
if [ -n "$keep" ]; then work=$keep; mkdir -p "$work"; else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi

# One fixed source signal and the files made from it (bench/bench_files.sh).
. "$top/bench/bench_files.sh"
bench_files "$work" "$seconds" l3_128_stereo l3_64_mono l2_192_stereo l3_64_mpeg2 l3_32_8k l3_128_48k

# The converter is integer code: its object must call nothing, no software floating point either
# (it refers only to its filters, rateconv_*, which rategen writes into an object of their own).
conv_obj=$(find "$top/build-ppc/bench" -name 'rate_convert.cpp.o' | head -n 1)
[ -n "$conv_obj" ] || { echo "target_cost: the converter's target object is missing" >&2; exit 1; }
if [ -n "$(powerpc-linux-gnu-nm -u "$conv_obj" | grep -v ' rateconv_')" ]; then
  echo "target_cost: the rate converter calls other routines:" >&2
  powerpc-linux-gnu-nm -u "$conv_obj" >&2
  exit 1
fi

powerpc-linux-gnu-nm -n --defined-only "$bench" > "$work/bench.syms"
powerpc-linux-gnu-nm -n --defined-only "$top/build-ppc/target/softfp.o" > "$work/softfp.syms"
powerpc-linux-gnu-nm -n --defined-only "$top/build-ppc/target/bench_decoder.o" > "$work/decoder.syms"

printf '%-15s %8s %14s %14s %14s %12s %9s %8s %10s %10s %7s %14s %12s %12s %12s %16s %12s %16s\n' file seconds \
       decode_insns insns_per_s clocks_per_s share_50MHz at_1ipc softfp init_insns per_frame stack convert_per_s \
       conv_clocks total_50MHz imiss_per_s icache_clk_per_s icache_share conv_imiss_per_s
sweep_rows=()
for name in l3_128_stereo l3_64_mono l2_192_stereo l3_64_mpeg2 l3_32_8k l3_128_48k; do
  f=$(ls "$work/$name".mp*)
  fifo=$work/$name.fifo
  rm -f "$fifo"; mkfifo "$fifo"
  "$counter" --symbols "$work/bench.syms" --group softfp="$work/softfp.syms" \
             --group decoder="$work/decoder.syms" --charge softfp --top "$ntop" --icache "$icache" \
             --miss-clocks "$miss_clocks" --sweep "$sweep" "$fifo" > "$work/$name.count" &
  cpid=$!
  qemu-ppc -d nochain,exec,in_asm -D "$fifo" "$bench" "$f" "$work/$name.pcm" > "$work/$name.info"
  wait $cpid
  rm -f "$fifo"
  info=$(cat "$work/$name.info")
  frames=$(sed -E 's/.*frames=([0-9]+).*/\1/' <<<"$info")
  spf=$(sed -E 's/.*samples_per_frame=([0-9]+).*/\1/' <<<"$info")
  rate=$(sed -E 's/.*stream_rate=([0-9]+).*/\1/' <<<"$info")
  stack=$(sed -E 's/.*stack=([0-9]+).*/\1/' <<<"$info")
  dec=$(sed -nE 's/^SUMMARY phase=decode total=([0-9]+) cycles=([0-9]+) icache_misses=([0-9]+) icache_cycles=([0-9]+) softfp=([0-9]+).*/\1 \5 \2 \3 \4/p' "$work/$name.count")
  init=$(sed -nE 's/^SUMMARY phase=init total=([0-9]+).*/\1/p' "$work/$name.count")
  conv=$(sed -nE 's/^SUMMARY phase=convert total=([0-9]+).*/\1/p' "$work/$name.count")
  convc=$(sed -nE 's/^SUMMARY phase=convert total=[0-9]+ cycles=([0-9]+).*/\1/p' "$work/$name.count")
  convm=$(sed -nE 's/^SUMMARY phase=convert total=[0-9]+ cycles=[0-9]+ icache_misses=([0-9]+).*/\1/p' "$work/$name.count")
  read -r total soft clocks misses iclocks <<<"$dec"
  awk -v n="$name" -v fr="$frames" -v spf="$spf" -v r="$rate" -v t="$total" -v s="$soft" -v i="$init" -v st="$stack" \
      -v c="$clocks" -v cv="${conv:-0}" -v cc="${convc:-0}" -v m="$misses" -v ic="$iclocks" -v cm="${convm:-0}" 'BEGIN {
        sec = fr * spf / r; ips = t / sec; cps = c / sec;
        printf "%-15s %8.3f %14d %14.0f %14.0f %11.1f%% %8.1f%% %7.1f%% %10d %10.0f %7d %14.0f %12.0f %11.1f%% %12.0f %16.0f %11.1f%% %16.0f\n",
               n, sec, t, ips, cps, 100 * cps / 50e6, 100 * ips / 50e6, 100 * s / t, i, t / fr, st, cv / sec, cc / sec,
               100 * (c + cc) / sec / 50e6, m / sec, ic / sec, 100 * ic / sec / 50e6, cm / sec }'
  # the sweep: misses per second of audio and clocks per second with them, size by size
  sweep_rows+=("$(sed -nE 's/^SWEEP phase=decode cache=([0-9]+),[0-9]+,[0-9]+ misses=([0-9]+)/\1 \2/p' "$work/$name.count" |
    awk -v n="$name" -v sec="$(awk -v fr="$frames" -v spf="$spf" -v r="$rate" 'BEGIN { print fr * spf / r }')" \
        -v c="$clocks" -v mc="$miss_clocks" '{ m = $2 / sec; k = (c + $2 * mc) / sec
          row = row sprintf(" %10.0f %12.0f %6.1f%%", m, k, 100 * k / 50e6) }
        END { printf "%-15s%s", n, row }')")
done
echo
echo "instruction cache sweep (decoding; each size with the ways and line of $icache, $miss_clocks clocks a miss):"
sweep_head=$(tr ',' '\n' <<<"$sweep" | awk '{ printf " %10s %12s %7s", "miss_" $1, "clk_" $1, "share" }')
printf '%-15s%s\n' file "$sweep_head"
printf '%s\n' "${sweep_rows[@]}"
echo
echo "budget: 12500000 instructions per second of audio (25% of 50 MHz) for l3_128_stereo;"
echo "goals: l3_128_stereo <= 5 M, l2_192_stereo <= 8 M, l3_64_mpeg2 <= 3 M instructions per second of audio;"
echo "rate conversion <= 1500000 instructions per second of audio; decoding and conversion <= 10% of 50 MHz"
echo "instruction cache modelled: $icache (bytes, ways, line bytes), $miss_clocks clocks a miss; icache_*: decoding only"
echo
for name in l3_128_stereo l2_192_stereo; do
  echo "hot spots of $name's decoding (instructions, share, group, function), then by function"
  echo "with the software floating-point routines it calls charged to it:"
  sed -n '/^phase decode/,/^phase done/p' "$work/$name.count" | sed -n '3,$p' | grep -v '^phase done'
  echo
done
if [ -n "$keep" ]; then echo; echo "files, PCM and full counts kept in $work"; fi
