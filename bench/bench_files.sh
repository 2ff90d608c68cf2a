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
