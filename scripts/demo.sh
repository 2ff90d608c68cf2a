#!/usr/bin/env bash
# The main job: builds what it plays (camsim and the player module, in build/), then the
# simulated camera links the player module and plays the bundled demo card (demo/) once through,
# in virtual time, into a WAV file of what the camera's codec received. Extra arguments go to
# `camsim play` (for example --realtime).
# It says what it does, one line a step with its time, and shows the build's own progress while
# it builds; when everything is built already, only the play itself is shown. build/ is
# configured as scripts/test.sh configures it, so that test.sh afterwards compiles only the rest.
# JOBS=N sets the build's parallel jobs (default: the processors, at most 8).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/common.sh
step() { echo "demo: $*"; }

t=$(date +%s.%N)
step "checking the packages of the host build (scripts/deps.sh --host)"
bash scripts/deps.sh --host
if [ ! -f build/CMakeCache.txt ]; then
  step "configuring the build in build/ (cmake)"
  configure_build build
fi
# The build's progress lines; "Built target" lines of what is up to date are left out, so that a
# build with nothing to do prints nothing. The step line comes with the first line of real work.
cmake --build build -j "$(camera_jobs)" --target camsim player_module 2>&1 | awk '
  /^\[ *[0-9]+%\] Built target / { next }
  /^(g?make|gmake)\[[0-9]+\]: (Entering|Leaving) directory/ { next }
  /^Consolidate compiler generated dependencies/ { next }
  !shown { print "demo: building camsim and player.o (cmake --build build; the first build takes under a minute)"; shown = 1 }
  { print; fflush() }'
step "ready to play ($(elapsed "$t"))"
out="$top/build/demo/codec.wav"
mkdir -p "$(dirname "$out")"
t=$(date +%s.%N)
step "playing the demo card on the simulated camera (camsim play --card demo)"
build/bin/camsim play --card demo --passes 1 --out "$out" "$@"
step "played in $(elapsed "$t"); the codec's output is in $out"
