#!/usr/bin/env bash
# The decoder's speed on the host: qdec (the player's decoder: one channel at a quarter of the
# stream's rate, 8 of 32 subbands) beside mpg123 (a mature decoder: both channels at the full
# rate, decoding only with -t and writing a WAV file with -w) on the same files, in one run with
# hyperfine, as a ratio of whole-process times; then the CPU time (user + system) of qdec writing a
# WAV file, of qdec writing to /dev/null (decoding only, as mpg123 -t) and of `mpg123 -q -t`, run in
# turn, medians of the runs; and qdec's start-up.
#
#   bash bench/host_speed.sh [--seconds N] [--runs N]   (default 60 s of audio per file, 10 runs)
#
# Needs the host build (build/bin/qdec). The files are made with lame and twolame from one fixed
# source signal (sox with its repeatable random generator), as in bench/target_cost.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
runs=10
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "host_speed: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
qdec=$top/build/bin/qdec
[ -x "$qdec" ] || { echo "host_speed: $qdec is missing: build build/ first" >&2; exit 1; }
for t in sox lame twolame mpg123 hyperfine; do
  command -v $t >/dev/null || { echo "host_speed: $t is missing (scripts/deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$top/bench/bench_files.sh"
bench_files "$work" "$seconds" l3_128_stereo l3_64_mono l3_320_stereo l2_192_stereo l3_64_mpeg2

printf '%-15s %10s %12s %12s %9s %9s\n' file qdec_ms mpg123_t_ms mpg123_w_ms speedup_t speedup_w
for name in l3_128_stereo l3_320_stereo l3_64_mono l2_192_stereo l3_64_mpeg2; do
  f=$(ls "$work/$name".mp*)
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    -n qdec "$qdec -q $f $work/q.wav" \
    -n mpg123-t "mpg123 -q -t $f" \
    -n mpg123-w "mpg123 -q --no-gapless --no-infoframe -w $work/m.wav $f" >/dev/null 2>&1
  # hyperfine's JSON: the median of each command, in seconds.
  medians=$(grep -o '"median": *[0-9.e-]*' "$work/$name.json" | sed 's/.*: *//' | tr '\n' ' ')
  read -r q t w <<<"$medians"
  awk -v n="$name" -v q="$q" -v t="$t" -v w="$w" 'BEGIN {
        printf "%-15s %10.2f %12.2f %12.2f %9.2f %9.2f\n", n, q * 1000, t * 1000, w * 1000, t / q, w / q }'
done
echo "speedup: mpg123's time over qdec's (-t: decode only, full rate, stereo; -w: writing a WAV file"
echo "as qdec does); ${seconds} s of audio per file; medians of $runs runs"
# CPU time (user + system, from the kernel's accounting of each child), qdec and mpg123 in turn.
cpu_median() { # RUNS FILE OUT: medians in ms of qdec to OUT, qdec to /dev/null, mpg123 -q -t
  python3 - "$@" <<'PY'
import os, sys, statistics
runs, f, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
q = os.environ["QDEC"]
cmds = [[q, "-q", f, out], [q, "-q", f, os.devnull], ["mpg123", "-q", "-t", f]]
times = [[] for c in cmds]
for r in range(runs + 1):
    for i, c in enumerate(cmds):
        pid = os.fork()
        if pid == 0:
            fd = os.open(os.devnull, os.O_WRONLY)
            os.dup2(fd, 1)
            os.dup2(fd, 2)
            os.execvp(c[0], c)
        _, status, ru = os.wait4(pid, 0)
        if status != 0:
            sys.exit("host_speed: %s failed" % " ".join(c))
        if r > 0:  # the first round warms the caches
            times[i].append(ru.ru_utime + ru.ru_stime)
print(" ".join("%.2f" % (statistics.median(t) * 1000) for t in times))
PY
}
printf '%-15s %12s %14s %15s %9s %9s\n' file qdec_wav_ms qdec_null_ms mpg123_t_cpu_ms speedup speedup_0
for name in l3_128_stereo l3_320_stereo l3_64_mono l2_192_stereo l3_64_mpeg2; do
  f=$(ls "$work/$name".mp*)
  read -r q z t < <(QDEC=$qdec cpu_median "$runs" "$f" "$work/q.wav")
  awk -v n="$name" -v q="$q" -v z="$z" -v t="$t" 'BEGIN {
        printf "%-15s %12.2f %14.2f %15.2f %9.2f %9.2f\n", n, q, z, t, t / q, t / z }'
done
echo "CPU time (user + system) of qdec writing a WAV file, of qdec writing to /dev/null and of"
echo "mpg123 -q -t (decoding only), run in turn; medians of $runs runs; speedup: mpg123's time over"
echo "qdec's writing a WAV file, speedup_0 over qdec's writing to /dev/null"
hyperfine -N --warmup 20 --runs 200 --export-json "$work/start.json" -n start "$qdec --help" >/dev/null 2>&1
grep -o '"median": *[0-9.e-]*' "$work/start.json" | sed 's/.*: *//' |
  awk '{ printf "start-up (qdec --help): %.2f ms, median of 200 runs\n", $1 * 1000 }'
