#!/usr/bin/env bash
# Installs what is missing, builds the three configurations with warnings as errors and runs
# every test:
#   build/      the plain 32-bit build (module objects, camsim, qdec) and its tests
#   build-san/  the same tests under AddressSanitizer and UBSan
#   build-ppc/  the target build: player.o and loader.o for the camera's PowerPC (checked), and
#               the decoder's and song-information reader's tests, qdec and the soft-float target
#               objects run big-endian under qemu-ppc against the host build's results
#
# usage: scripts/test.sh [--strict]
#   A test that cannot run its case (a tool or the conformance folder missing) is reported by
#   ctest as skipped. With --strict (or CI=true in the environment) nothing may be missing: the
#   run stops before building when a program or test folder is absent, naming it, and a skipped
#   test fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
strict=0
for a in "$@"; do
  case $a in
    --strict) strict=1 ;;
    -h|--help) sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
[ "${CI:-}" = true ] && strict=1

bash scripts/deps.sh
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# The conformance folder: $CONFORMANCE_DIR, else ../shared/conformance beside the checkout.
conformance=${CONFORMANCE_DIR:-$(cd "$top/.." && pwd)/shared/conformance}
tables=$(cd "$top/.." && pwd)/shared/tables

if [ $strict -eq 1 ]; then
  export CAMERA_TESTS_STRICT=1
  # Everything the tests run or read, named when it is missing.
  missing=()
  for tool in mpg123 ffmpeg lame twolame sox espeak-ng id3v2 nm ld as qemu-ppc; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("program $tool (scripts/packages.txt)")
  done
  [ -d "$conformance" ] || missing+=("conformance folder $conformance")
  [ -d "$conformance/../realworld" ] || missing+=("folder of real MP3 files $conformance/../realworld")
  [ -d "$tables" ] || missing+=("folder of the standard's tables $tables")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test.sh: strict run, but these are missing:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
fi

# run_ctest DIR ARGS...: ctest with its output kept; in a strict run a skipped test is a failure.
run_ctest() {
  local dir=$1
  shift
  local log="$dir/ctest-run.log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  if [ $strict -eq 1 ] && grep -q '(Skipped)' "$log"; then
    echo "test.sh: strict run, but tests were skipped in $dir:" >&2
    grep '(Skipped)' "$log" >&2
    return 1
  fi
}

configure() { # configure DIR ARGS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMERA_WERROR=ON \
        -DCONFORMANCE_DIR="$conformance" "$@" >/dev/null
}

configure build
cmake --build build -j "$jobs"
run_ctest build
configure build-san -DCAMSIM_SANITIZE=ON
cmake --build build-san -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-san
# The target build takes the host build's generators and compares with its qdec. The accuracy
# tests against mpg123 (label qemu-slow) repeat the host's figures once the output is shown to
# be the same, at a minute or more each under qemu; run them with: ctest --test-dir build-ppc
configure build-ppc -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc.cmake"
cmake --build build-ppc -j "$jobs"
run_ctest build-ppc -LE qemu-slow
if [ $strict -eq 1 ]; then
  echo "all tests passed (plain, sanitizer and target builds; strict: nothing skipped)"
else
  echo "all tests passed or were skipped (plain, sanitizer and target builds; skips are listed above)"
fi
