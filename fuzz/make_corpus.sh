#!/usr/bin/env bash
# Makes the fuzz targets' test-time corpus in folder $1 with Debian's encoders (run as black
# boxes): short Layer II and Layer III streams of every MPEG version, mono and stereo, and tagged
# copies. A tool that is absent is skipped with a note: the targets' built-in seeds remain. With
# CAMERA_TESTS_STRICT=1 (CI, scripts/test.sh --strict) an absent tool is a failure.
set -u
out=$1
mkdir -p "$out"
cd "$out" || exit 1
strict=0
[ -n "${CAMERA_TESTS_STRICT:-}" ] && [ "${CAMERA_TESTS_STRICT}" != 0 ] && strict=1
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ $strict -eq 1 ]; then
    echo "make_corpus: $1 is missing (scripts/packages.txt); CAMERA_TESTS_STRICT is set, so this fails"
    exit 1
  fi
  echo "make_corpus: $1 absent, its files skipped"
  return 1
}
if have sox; then
  sox -R -n -r 44100 -c 2 tone44.wav synth 0.4 sine 440 sine 1250 2>/dev/null
  sox -R -n -r 22050 -c 1 tone22.wav synth 0.4 square 300 2>/dev/null
  sox -R -n -r 8000 -c 1 tone8.wav synth 0.4 whitenoise vol 0.3 2>/dev/null
  sox -R -n -r 48000 -c 2 tone48.wav synth 0.3 pinknoise vol 0.5 2>/dev/null
  if have lame; then
    lame --quiet -b 128 -m j tone44.wav l3_44_joint.mp3
    lame --quiet -b 32 -m m tone22.wav l3_22_mono.mp3
    lame --quiet -b 8 tone8.wav l3_8_mpeg25.mp3
    lame --quiet -V 2 -m s tone48.wav l3_48_vbr.mp3
    lame --quiet -b 320 -m s --id3v2-only --tt "A title" --ta "An artist" --tl "An album" \
      tone44.wav l3_44_tagged.mp3
  fi
  if have twolame; then
    twolame --quiet -b 192 tone44.wav l2_44_stereo.mp2
    twolame --quiet -b 64 -m m tone22.wav l2_22_mono.mp2
    twolame --quiet -b 96 -m j tone48.wav l2_48_joint.mp2
  fi
  rm -f ./*.wav
fi
if have id3v2 && [ -f l2_44_stereo.mp2 ]; then
  cp l2_44_stereo.mp2 l2_tagged.mp3
  id3v2 -2 -t "Title of a song" -a "Artist" -A "Album" -T 3/9 l2_tagged.mp3 >/dev/null 2>&1
fi
# ID3v2.4 (UTF-8) and ID3v2.3 (UTF-16) tags as ffmpeg writes them, the first with an ID3v1 tag too
if have ffmpeg && [ -f l3_22_mono.mp3 ]; then
  ffmpeg -v error -y -i l3_22_mono.mp3 -c copy -id3v2_version 4 -write_id3v1 1 \
    -metadata title=$'Caf\xc3\xa9 '"$(printf '%0200d' 0)" -metadata artist=$'Bj\xc3\xb6rk' -metadata album="An album" \
    l3_tagged_v24.mp3
  ffmpeg -v error -y -i l3_22_mono.mp3 -c copy -id3v2_version 3 -metadata title=$'\xce\xa9mega \xf0\x9f\x98\x80' \
    -metadata artist=$'Se\xc3\xb1or' l3_tagged_v23_utf16.mp3
fi
echo "make_corpus: $(ls | wc -l) files in $out"
exit 0
