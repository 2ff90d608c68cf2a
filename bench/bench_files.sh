# Sourced by the benchmark scripts: bench_files DIR SECONDS NAME... makes, in DIR, one fixed
# source signal (two chords with tremolo over quiet pink noise, stereo, 44.1 kHz, SECONDS long;
# sox with its repeatable random generator) and from it each named file:
#   l3_128_stereo  Layer III 128 kbit/s joint stereo      l3_320_stereo  Layer III 320 kbit/s stereo
#   l3_64_mono     Layer III 64 kbit/s mono                l2_192_stereo  Layer II 192 kbit/s stereo
#   l3_64_mpeg2    MPEG-2 Layer III 64 kbit/s, 22.05 kHz   l3_32_8k       MPEG-2.5 32 kbit/s mono, 8 kHz
#   l3_128_48k     Layer III 128 kbit/s joint stereo, 48 kHz
# (DIR/NAME.mp3, the Layer II file DIR/NAME.mp2). Needs sox, lame and twolame.
bench_files() {
  local dir=$1 seconds=$2 name
  shift 2
  sox -R -n -r 44100 -c 2 -b 16 "$dir/tones.wav" synth "$seconds" sine 261.63 sine 329.63 \
      tremolo 5 40 >/dev/null 2>&1
  sox -R -n -r 44100 -c 2 -b 16 "$dir/noise.wav" synth "$seconds" pinknoise vol 0.08 >/dev/null 2>&1
  sox -R -m "$dir/tones.wav" "$dir/noise.wav" "$dir/src.wav" gain -n -3 >/dev/null 2>&1
  for name in "$@"; do
    case $name in
      l3_128_stereo) lame -S -t --cbr -b 128 -m j "$dir/src.wav" "$dir/$name.mp3" ;;
      l3_320_stereo) lame -S -t --cbr -b 320 -m s "$dir/src.wav" "$dir/$name.mp3" ;;
      l3_64_mono) lame -S -t --cbr -b 64 -m m "$dir/src.wav" "$dir/$name.mp3" ;;
      l2_192_stereo) twolame --quiet -b 192 -m s "$dir/src.wav" "$dir/$name.mp2" ;;
      l3_64_mpeg2) lame -S -t --cbr -b 64 -m j --resample 22.05 "$dir/src.wav" "$dir/$name.mp3" ;;
      l3_32_8k) lame -S -t --cbr -b 32 -m m --resample 8 "$dir/src.wav" "$dir/$name.mp3" ;;
      l3_128_48k) lame -S -t --cbr -b 128 -m j --resample 48 "$dir/src.wav" "$dir/$name.mp3" ;;
      *) echo "bench_files: no file $name" >&2; return 1 ;;
    esac >/dev/null 2>&1
  done
}

# real_files DIR SECONDS NAME... makes, in DIR, files of real recordings from the real-world
# folder (REALWORLD_DIR, as for the tests; without it the one scripts/realworld.sh gives, which
# fetches the files once or takes them from ../shared/realworld), each SECONDS long:
#   the recordings' own frames, whole frames of the files in turn (tags left out, the list
#   repeated until SECONDS of audio; where one file's frames follow another's, the bit reservoir
#   starts anew, as each file's first frame asks):
#     orig_128_joint   Layer III 128 kbit/s joint stereo (pangzero's music)
#     orig_128_stereo  Layer III 128 kbit/s stereo (two songs of wims-help)
#     orig_64_mono     Layer III 64 kbit/s mono, 44.1 kHz (scratch's sounds and loops)
#     orig_64_mpeg2    MPEG-2 Layer III 64 kbit/s mono, 22.05 kHz (scratch's)
#   and re-encodes of the three songs (decoded with mpg123, concatenated, cut to SECONDS) with lame
#   and twolame, as bench_files makes its files:
#     real_128_joint, real_128_stereo, real_320_stereo, real_64_mono, real_64_mpeg2 (22.05 kHz
#     joint stereo), real_l2_192 (Layer II 192 kbit/s stereo)
# (DIR/NAME.mp3, the Layer II file DIR/NAME.mp2). Needs mpg123, sox, lame, twolame, python3.
real_files() {
  local dir=$1 seconds=$2 name rw=${REALWORLD_DIR:-}
  shift 2
  [ -n "$rw" ] || rw=$(bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/realworld.sh") || return 1
  [ -d "$rw" ] || { echo "real_files: no folder $rw (set REALWORLD_DIR)" >&2; return 1; }
  local songs=("$rw/pangzero/UPiPang.mp3" "$rw/wims-help/Eminem.mp3" "$rw/wims-help/No_Bravery_2.mp3")
  for name in "$@"; do
    case $name in
      orig_128_joint) real_frames "$dir/$name.mp3" "$seconds" "$rw/pangzero/UPiPang.mp3" ;;
      orig_128_stereo) real_frames "$dir/$name.mp3" "$seconds" "$rw/wims-help/Eminem.mp3" \
                         "$rw/wims-help/No_Bravery_2.mp3" ;;
      orig_64_mono|orig_64_mpeg2)
        local want="MPEG ADTS, layer III, v1,  64 kbps, 44.1 kHz, Monaural" f list=()
        [ $name = orig_64_mpeg2 ] && want="MPEG ADTS, layer III, v2,  64 kbps, 22.05 kHz, Monaural"
        for f in "$rw"/scratch/*.mp3; do
          file -b "$f" | tr -s ' ' | grep -q "$(tr -s ' ' <<<"$want")" && list+=("$f")
        done
        real_frames "$dir/$name.mp3" "$seconds" "${list[@]}" ;;
      real_*)
        if [ ! -f "$dir/songs.wav" ]; then
          local i=0 parts=() s
          for s in "${songs[@]}"; do
            mpg123 -q --no-gapless --stereo -r 44100 -w "$dir/song$i.wav" "$s" >/dev/null 2>&1
            parts+=("$dir/song$i.wav"); i=$((i + 1))
          done
          sox "${parts[@]}" "$dir/songs.wav" trim 0 "$seconds" >/dev/null 2>&1
          rm -f "${parts[@]}"
        fi
        case $name in
          real_128_joint) lame -S -t --cbr -b 128 -m j "$dir/songs.wav" "$dir/$name.mp3" ;;
          real_128_stereo) lame -S -t --cbr -b 128 -m s "$dir/songs.wav" "$dir/$name.mp3" ;;
          real_320_stereo) lame -S -t --cbr -b 320 -m s "$dir/songs.wav" "$dir/$name.mp3" ;;
          real_64_mono) lame -S -t --cbr -b 64 -m m "$dir/songs.wav" "$dir/$name.mp3" ;;
          real_64_mpeg2) lame -S -t --cbr -b 64 -m j --resample 22.05 "$dir/songs.wav" "$dir/$name.mp3" ;;
          real_l2_192) twolame --quiet -b 192 -m s "$dir/songs.wav" "$dir/$name.mp2" ;;
          *) echo "real_files: no file $name" >&2; return 1 ;;
        esac >/dev/null 2>&1 ;;
      *) echo "real_files: no file $name" >&2; return 1 ;;
    esac
  done
}

# real_frames OUT SECONDS FILE...: the whole MPEG audio frames of the files in turn (ID3v2 tags,
# ID3v1 tags, lame's and Xing's information frames and anything between frames left out), the
# list repeated until SECONDS of audio, the last frame the one that reaches it.
real_frames() {
  python3 - "$@" <<'PY'
import sys
out, seconds, files = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
KBPS = {(3, 1): (0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448),
        (3, 2): (0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384),
        (3, 3): (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
        (2, 1): (0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256),
        (2, 2): (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}
def header(d, i):  # (frame length, samples, sample rate) or None
    if i + 4 > len(d) or d[i] != 0xFF or d[i + 1] & 0xE0 != 0xE0:
        return None
    ver, layer = (d[i + 1] >> 3) & 3, 4 - ((d[i + 1] >> 1) & 3)
    br, sr, pad = d[i + 2] >> 4, (d[i + 2] >> 2) & 3, (d[i + 2] >> 1) & 1
    if ver == 1 or layer == 4 or br in (0, 15) or sr == 3:
        return None
    kbps = KBPS[(3 if ver == 3 else 2, layer if ver == 3 or layer == 1 else 2)][br] * 1000
    rate = RATES[ver][sr]
    if layer == 1:
        return (12 * kbps // rate + pad) * 4, 384, rate
    if layer == 3 and ver != 3:
        return 72 * kbps // rate + pad, 576, rate
    return 144 * kbps // rate + pad, 1152, rate
def frames(path):
    d = open(path, "rb").read()
    i = 0
    if d[:3] == b"ID3":
        i = 10 + ((d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9])
    while i < len(d):
        h = header(d, i)
        if h is None or (i + h[0] < len(d) and header(d, i + h[0]) is None):
            i += 1  # not a frame that the next one confirms: look further
            continue
        f = d[i:i + h[0]]
        if len(f) == h[0] and b"Xing" not in f[:64] and b"Info" not in f[:64]:
            yield f, h[1] / h[2]
        i += h[0]
with open(out, "wb") as o:
    t = 0.0
    while t < seconds:
        before = t
        for path in files:
            for f, s in frames(path):
                if t >= seconds:
                    break
                o.write(f)
                t += s
        if t == before:
            sys.exit("real_frames: no frames in " + " ".join(files))
PY
}
