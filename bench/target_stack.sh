#!/usr/bin/env bash
# Worst-case stack depth of each task of the player on the camera's processor, from the call
# graphs and frame sizes the target build's compiler writes (-fcallgraph-info=su), against the
# stacks the tasks are created with (MainLoopTask 4096, MP3Task 65536, StreamSound 4096 bytes).
#
#   bash bench/target_stack.sh
#
# Needs the host build (build/bin/stack_depth) and the target build (build-ppc/). Calls through
# routine pointers are followed to the routines the tables can hold (below); the firmware's own
# routines (kernel, camera OS, run-time library) are counted as 0 bytes: add their use. The
# calls left unfollowed are the camera OS service slots and the stream driver's read routine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tool=$top/build/bin/stack_depth
[ -x "$tool" ] || { echo "target_stack: $tool is missing: build build/ first" >&2; exit 1; }
mapfile -t graphs < <(find "$top/build-ppc/player" "$top/build-ppc/target" -name '*.ci' | sort)
[ ${#graphs[@]} -gt 0 ] || { echo "target_stack: no call graphs in build-ppc/: build it first" >&2; exit 1; }
sbt=sbt_layer1and2_mono,sbt_layer1and2_stereo,sbt_layer3_mono,sbt_layer3_stereo
"$tool" \
  --indirect audio_decode=L1audio_decode,L2audio_decode,L3audio_decode \
  --indirect audio_decode_init=L1audio_decode_init,L2audio_decode_init,L3audio_decode_init \
  --indirect L3audio_decode=L3audio_decode_MPEG1,L3audio_decode_MPEG2 \
  --indirect unpack_main=Xform_mono,Xform_stereo \
  --indirect L1audio_decode=$sbt --indirect L2audio_decode=$sbt \
  --indirect Xform_mono=$sbt --indirect Xform_stereo=$sbt \
  --root entry --root eventHandlerTask --root mainLoopTask --root MP3TaskRun \
  --root DigitaSoundTask --root sysInterruptHandler --root SetBasicSongInfo "${graphs[@]}"
