#!/usr/bin/env bash
# The main job: builds the project, then the simulated camera links the player module and plays
# the bundled demo card (demo/) once through, in virtual time, into a WAV file of what the
# camera's codec received. Extra arguments go to `camsim play` (for example --realtime).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
out="$top/build/demo/codec.wav"
mkdir -p "$(dirname "$out")"
build/bin/camsim play --card demo --passes 1 --out "$out" "$@"
echo "demo: the codec's output is in $out"
