#!/usr/bin/env bash
# The decoder's speed on the host: qdec (the player's decoder: one channel at a quarter of the
# stream's rate, 8 of 32 subbands) beside mpg123 (a mature decoder: both channels at the full
# rate, decoding only with -t) on the same files. First the CPU time (user + system, the kernel's
# accounting of each finished process) of qdec writing a WAV file at its best vector level and at
# sse2, of qdec writing to /dev/null (decoding only, as mpg123 -t) and of `mpg123 -q -t`, run in
# turn round after round, medians of the rounds; the speedups are mpg123's time over qdec's.
# Then (without --cpu-only) the wall-clock ratio with hyperfine, and qdec's start-up.
#
#   bash bench/host_speed.sh [--set synthetic|real|all] [--seconds N] [--real-seconds N]
#                            [--runs N] [--cpu-only] [--keep DIR]
#
# synthetic: files made with lame and twolame from one fixed source signal (sox with its
# repeatable random generator, bench/bench_files.sh), 60 s each by default; real: real
# recordings (REALWORLD_DIR, else scripts/realworld.sh's folder), their own frames concatenated and
# re-encodes of three songs (bench/bench_files.sh, real_files), 300 s each by default; all (the
# default): both. 10 rounds by default. Needs the host build (build/bin/qdec).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
real_seconds=300
runs=10
set_=all
cpu_only=0
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --real-seconds) real_seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --set) set_=$2; shift 2 ;;
    --cpu-only) cpu_only=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "host_speed: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
qdec=$top/build/bin/qdec
[ -x "$qdec" ] || { echo "host_speed: $qdec is missing: build build/ first" >&2; exit 1; }
for t in sox soxi lame twolame mpg123 hyperfine python3 file; do
  command -v $t >/dev/null || { echo "host_speed: $t is missing (scripts/deps.sh)" >&2; exit 1; }
done
case $set_ in synthetic|real|all) ;; *) echo "host_speed: --set synthetic, real or all" >&2; exit 2 ;; esac
if [ -n "$keep" ]; then work=$keep; mkdir -p "$work"; else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
. "$top/bench/bench_files.sh"
synthetic=(l3_128_stereo l3_320_stereo l3_64_mono l2_192_stereo l3_64_mpeg2)
real=(orig_128_joint orig_128_stereo real_128_joint real_128_stereo real_320_stereo orig_64_mono
      real_64_mono orig_64_mpeg2 real_64_mpeg2 real_l2_192)
names=()
have() { ls "$work/$1".mp* >/dev/null 2>&1; }
if [ $set_ != real ]; then
  missing=(); for n in "${synthetic[@]}"; do have $n || missing+=($n); done
  [ ${#missing[@]} -eq 0 ] || bench_files "$work" "$seconds" "${missing[@]}"
  names+=("${synthetic[@]}")
fi
if [ $set_ != synthetic ]; then
  missing=(); for n in "${real[@]}"; do have $n || missing+=($n); done
  [ ${#missing[@]} -eq 0 ] || real_files "$work" "$real_seconds" "${missing[@]}"
  names+=("${real[@]}")
fi

# CPU time (user + system, from the kernel's accounting of each child), the commands in turn.
cpu_median() { # RUNS FILE OUT: medians in ms of qdec to OUT, at sse2 to OUT, to /dev/null, mpg123 -q -t
  PYTHONPATH="$top/bench" python3 - "$@" <<'PY'
import os, sys, statistics
from child_time import run
runs, f, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
q = os.environ["QDEC"]
cmds = [[q, "-q", f, out], [q, "-q", "--host-simd=sse2", f, out], [q, "-q", f, os.devnull],
        ["mpg123", "-q", "-t", f]]
times = [[] for c in cmds]
ratios = [[] for c in cmds]
for r in range(runs + 1):
    t = []
    for i, c in enumerate(cmds):
        user, system, _ = run(c, "host_speed")
        t.append(user + system)
    if r > 0:  # the first round warms the caches
        for i in range(len(cmds)):
            times[i].append(t[i])
            ratios[i].append(t[-1] / t[i])
m = [statistics.median(x) * 1000 for x in times]
print(" ".join("%.2f" % v for v in m),
      " ".join("%.2f" % statistics.median(ratios[i]) for i in range(3)))
PY
}
printf '%-16s %8s %11s %11s %12s %14s %8s %8s %9s\n' file seconds qdec_wav_ms sse2_wav_ms qdec_null_ms \
       mpg123_t_cpu_ms speedup sse2 speedup_0
for name in "${names[@]}"; do
  f=$(ls "$work/$name".mp*)
  read -r q s z t rq rs rz < <(QDEC=$qdec cpu_median "$runs" "$f" "$work/q.wav")
  secs=$(soxi -D "$work/q.wav" 2>/dev/null | awk '{ printf "%.0f", $1 }')
  printf '%-16s %8s %11.2f %11.2f %12.2f %14.2f %7.2fx %7.2fx %8.2fx\n' "$name" "${secs:-?}" "$q" "$s" "$z" "$t" \
         "$rq" "$rs" "$rz"
done
echo "CPU time (user + system) of qdec writing a WAV file (its best level; sse2: --host-simd=sse2),"
echo "of qdec writing to /dev/null and of mpg123 -q -t (decoding only), run in turn; medians of $runs"
echo "rounds; speedup: the median over the rounds of mpg123's time over qdec's writing a WAV file"
echo "(sse2: the same at sse2; speedup_0: qdec writing to /dev/null)"
[ $cpu_only -eq 1 ] && exit 0

echo
printf '%-16s %10s %12s %12s %9s %9s\n' file qdec_ms mpg123_t_ms mpg123_w_ms speedup_t speedup_w
for name in "${names[@]}"; do
  f=$(ls "$work/$name".mp*)
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    -n qdec "$qdec -q $f $work/q.wav" \
    -n mpg123-t "mpg123 -q -t $f" \
    -n mpg123-w "mpg123 -q --no-gapless --no-infoframe -w $work/m.wav $f" >/dev/null 2>&1
  # hyperfine's JSON: the median of each command, in seconds.
  medians=$(grep -o '"median": *[0-9.e-]*' "$work/$name.json" | sed 's/.*: *//' | tr '\n' ' ')
  read -r q t w <<<"$medians"
  awk -v n="$name" -v q="$q" -v t="$t" -v w="$w" 'BEGIN {
        printf "%-16s %10.2f %12.2f %12.2f %9.2f %9.2f\n", n, q * 1000, t * 1000, w * 1000, t / q, w / q }'
done
echo "wall clock with hyperfine: mpg123's time over qdec's (-t: decode only, full rate, stereo; -w:"
echo "writing a WAV file as qdec does); medians of $runs runs"
hyperfine -N --warmup 20 --runs 200 --export-json "$work/start.json" -n start "$qdec --help" >/dev/null 2>&1
grep -o '"median": *[0-9.e-]*' "$work/start.json" | sed 's/.*: *//' |
  awk '{ printf "start-up (qdec --help): %.2f ms, median of 200 runs\n", $1 * 1000 }'
