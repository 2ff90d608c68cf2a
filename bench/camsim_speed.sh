#!/usr/bin/env bash
# The simulated camera's cost on the host: the CPU time (user and system) and the voluntary
# context switches of `camsim play` playing an hour of real 128 kbit/s stereo Layer III music in
# virtual time, beside qdec decoding the same files, run in turn; medians of the runs.
#
#   bash bench/camsim_speed.sh [--runs N] [--minutes N] [--cpus LIST] [--camsim PATH] [--qdec PATH]
#
#   --runs N      runs of each (default 5, after one that warms the caches)
#   --minutes N   minutes of audio on the card (default 60)
#   --cpus LIST   run both under `taskset -c LIST` (say 0,1, as a CI machine of two cores)
#   --camsim, --qdec  other builds of the programs (default build/bin/; camsim finds its module
#                 in ../modules/ beside its bin/)
#
# The card is made at run time from the original 128 kbit/s 44.1 kHz stereo encodes among the real
# files in ../shared/realworld (or $REALWORLD), joined and cut into one-minute files by ffmpeg
# without re-encoding (nothing of it is kept). camsim writes its 11025 Hz WAV and qdec its
# quarter-rate WAV to files beside the card, so that both pay for their output.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=5
minutes=60
cpus=
camsim=$top/build/bin/camsim
qdec=$top/build/bin/qdec
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --camsim) camsim=$2; shift 2 ;;
    --qdec) qdec=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "camsim_speed: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for p in "$camsim" "$qdec"; do
  [ -x "$p" ] || { echo "camsim_speed: $p is missing: build build/ first" >&2; exit 1; }
done
for t in ffmpeg python3; do
  command -v $t >/dev/null || { echo "camsim_speed: $t is missing (scripts/deps.sh)" >&2; exit 1; }
done
real=${REALWORLD:-$(cd "$top/.." && pwd)/shared/realworld}
music=("$real/pangzero/UPiPang.mp3" "$real/wims-help/Eminem.mp3" "$real/wims-help/No_Bravery_2.mp3")
for f in "${music[@]}"; do
  [ -f "$f" ] || { echo "camsim_speed: $f is missing (the real files: \$REALWORLD)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/card"
# The three encodes (83 + 211 + 238 s) over and over, cut into one-minute files.
for i in $(seq 1 $((minutes / 8 + 1))); do printf "file '%s'\n" "${music[@]}"; done >"$work/list"
ffmpeg -v error -f concat -safe 0 -i "$work/list" -map 0:a -c copy -map_metadata -1 -t $((minutes * 60)) \
  -f segment -segment_time 60 -reset_timestamps 1 "$work/card/M%02d.MP3"
echo "card: $(ls "$work/card" | wc -l) one-minute files of 128 kbit/s stereo music (original encodes)"

CAMSIM=$camsim QDEC=$qdec CPUS=$cpus PYTHONPATH="$top/bench" python3 - "$runs" "$work" <<'PY'
import glob, os, statistics, sys
from child_time import run as child
runs, work = int(sys.argv[1]), sys.argv[2]
pin = ["taskset", "-c", os.environ["CPUS"]] if os.environ["CPUS"] else []
files = sorted(glob.glob(os.path.join(work, "card", "*.MP3")))

def run(argv):
    return child(argv, "camsim_speed")

def camsim():
    return run(pin + [os.environ["CAMSIM"], "play", "--card", os.path.join(work, "card"),
                      "--out", os.path.join(work, "c.wav")])

def qdec():
    total = [0.0, 0.0, 0]
    for f in files:
        for i, v in enumerate(run(pin + [os.environ["QDEC"], "-q", f, os.path.join(work, "q.wav")])):
            total[i] += v
    return tuple(total)

rows = {"camsim play": [], "qdec": []}
for r in range(runs + 1):
    c, q = camsim(), qdec()
    if r > 0:  # the first round warms the caches
        rows["camsim play"].append(c)
        rows["qdec"].append(q)
med = {}
print("%-12s %8s %8s %8s %10s" % ("", "user_s", "sys_s", "cpu_s", "vol_csw"))
for name, rs in rows.items():
    u = statistics.median(x[0] for x in rs)
    s = statistics.median(x[1] for x in rs)
    t = statistics.median(x[0] + x[1] for x in rs)
    v = statistics.median(x[2] for x in rs)
    med[name] = t
    print("%-12s %8.2f %8.2f %8.2f %10d" % (name, u, s, t, v))
print("camsim play / qdec, CPU time: %.2fx; medians of %d runs%s; cpu_s is the median of the"
      % (med["camsim play"] / med["qdec"], runs, " under taskset -c " + os.environ["CPUS"] if pin else ""))
print("runs' sums, vol_csw the voluntary context switches (qdec: summed over its %d processes)" % len(files))
PY
