#!/usr/bin/env bash
# The longer fuzz run: every target of a build folder (default build-san) with N mutated inputs
# each (default 1000000) and a chosen seed (default 2), over the same corpus as the test run.
#   bash fuzz/long_run.sh [BUILD_DIR] [MUTATIONS] [SEED]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-san}
n=${2:-1000000}
seed=${3:-2}
cd "$top/$build/fuzz"
bash "$top/fuzz/make_corpus.sh" corpus
mp3="corpus $top/demo $top/../shared/conformance"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
run() { local t=$1; shift; "../bin/$t" --mutations "$n" --min-inputs "$n" --seed "$seed" "$@"; }
for t in fuzz_header fuzz_layer1 fuzz_layer2 fuzz_layer3 fuzz_mpstream fuzz_id3; do run "$t" $mp3; done
run fuzz_inflate
run fuzz_elf "$top/$build/tests/modload/fixtures" "$top/$build/tests/loader/kivo_card"
run fuzz_buttons
run fuzz_card
echo "long fuzz run: every target passed"
