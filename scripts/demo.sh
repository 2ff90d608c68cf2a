#!/usr/bin/env bash
# The main job: builds the project, then the simulated camera links the player module and plays
# the bundled demo card (demo/) once through, in virtual time, into a WAV file of what the
# camera's codec received. Extra arguments go to `camsim play` (for example --realtime).
# It says what it does, one line a step, and shows the build's own progress while it builds;
# when everything is built already, only the play itself is shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
step() { echo "demo: $*"; }

step "checking the packages of the host build (scripts/deps.sh --host)"
bash scripts/deps.sh --host
if [ ! -f build/CMakeCache.txt ]; then
  step "configuring the build in build/ (cmake)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The build's progress lines; "Built target" lines of what is up to date are left out, so that a
# build with nothing to do prints nothing. The step line comes with the first line of real work.
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build build -j "$jobs" 2>&1 | awk '
  /^\[ *[0-9]+%\] Built target / { next }
  /^(g?make|gmake)\[[0-9]+\]: (Entering|Leaving) directory/ { next }
  /^Consolidate compiler generated dependencies/ { next }
  !shown { print "demo: building (cmake --build build; the first build takes a minute or two)"; shown = 1 }
  { print; fflush() }'
out="$top/build/demo/codec.wav"
mkdir -p "$(dirname "$out")"
step "playing the demo card on the simulated camera (camsim play --card demo)"
build/bin/camsim play --card demo --passes 1 --out "$out" "$@"
step "the codec's output is in $out"
