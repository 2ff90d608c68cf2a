#!/usr/bin/env bash
# Makes the bundled demo card (demo/) from speech and tones with Debian's encoders:
#   01_HELLO.MP3   Layer III, 44.1 kHz stereo, 128 kbit/s, with an ID3v2.3 tag (title, artist, album)
#   02_TONES.MP3   Layer II, 44.1 kHz mono, 96 kbit/s: a rising three-note chime
#   03_RADIO.MP3   Layer III, 22.05 kHz (MPEG-2) mono, 48 kbit/s: speech
#   04_SKIP.MP2    a Layer III file under another extension: the player must not play it (a
#                  lower-case .mp3 would play: the camera sees the card by its FAT short names)
#   README.TXT     a note: another extension, not played
# Needs espeak-ng, sox, lame, twolame and id3v2 (scripts/packages.txt lists them). The files are
# committed as data; run this only to remake them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/demo}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

say() { espeak-ng -v en -s 150 -w "$tmp/$1.raw.wav" "$2"; }

# 01: speech in both channels, a quiet tone under the right one so that the channels differ
say hello "Hello. This is the camera playing its demo card. Press the shutter to skip."
sox "$tmp/hello.raw.wav" -r 44100 -c 1 "$tmp/hello_l.wav" pad 0.2 0.3
len=$(soxi -D "$tmp/hello_l.wav")
sox -n -r 44100 -c 1 "$tmp/hello_r_tone.wav" synth "$len" sine 440 vol 0.1
sox -M "$tmp/hello_l.wav" "$tmp/hello_r_tone.wav" "$tmp/hello.wav" remix 1 1,2
lame --quiet -t -b 128 -m s "$tmp/hello.wav" "$out/01_HELLO.MP3"
id3v2 --id3v2-only -t "Hello from the camera" -a "The Demo Card" -A "Camera Sounds" \
      -T 1 "$out/01_HELLO.MP3" >/dev/null

# 02: a chime of three notes, mono Layer II
sox -n -r 44100 -c 1 "$tmp/chime.wav" synth 0.6 sine 523.25 : synth 0.6 sine 659.25 : \
    synth 0.9 sine 783.99 vol 0.5
twolame --quiet -m m -b 96 "$tmp/chime.wav" "$out/02_TONES.MP3"

# 03: speech at 22.05 kHz, MPEG-2 Layer III
say radio "And this is a lower sample rate, as a small radio would sound."
sox "$tmp/radio.raw.wav" -r 22050 -c 1 "$tmp/radio.wav" pad 0.2 0.3
lame --quiet -t -b 48 -m m "$tmp/radio.wav" "$out/03_RADIO.MP3"

# 04: an MPEG audio file whose extension is not MP3: not played
sox -n -r 44100 -c 1 "$tmp/skip.wav" synth 1.0 square 220 vol 0.3
lame --quiet -t -b 64 -m m "$tmp/skip.wav" "$out/04_SKIP.MP2"

cat > "$out/README.TXT" <<'TXT'
The camera's demo card. Files whose extension is exactly "MP3" are played in directory order;
this note and 04_SKIP.MP2 are not.
TXT
ls -l "$out"
