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
#   The tests read three folders that the repository does not hold, one setting each (an
#   environment variable, handed to the builds as the CMake cache entry of the same name):
#     CONFORMANCE_DIR  conformance streams, default ../shared/conformance beside the checkout
#     TABLES_DIR       the standard's tables, default ../shared/tables
#     REALWORLD_DIR    real MP3 files; default: scripts/realworld.sh fetches them from their
#                      Debian packages into a cache (else takes them from ../shared/realworld)
#   A test that cannot run its case (a tool or a folder missing) is reported as skipped; the
#   summary at the end names every skip with its reason, then the tests passed, failed and
#   skipped in each build, and last the run's "N passed, N failed, N skipped". With --strict (or
#   CI=true in the environment) nothing may be missing: the run stops before building when a
#   program or folder is absent, naming it, and a skipped test fails the run.
#   JOBS=N sets the parallel jobs of the builds and of ctest (default: the processors, at most 8).
#   A build that fails stops the run; failed tests do not stop it (the other builds still run),
#   and the run exits 1.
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
. scripts/common.sh
jobs=$(camera_jobs)
say() { echo "test.sh: $*"; }

t=$(date +%s.%N)
bash scripts/deps.sh
say "packages checked ($(elapsed "$t"))"

shared=$(cd "$top/.." && pwd)/shared
conformance=${CONFORMANCE_DIR:-$shared/conformance}
tables=${TABLES_DIR:-$shared/tables}
realworld=${REALWORLD_DIR:-}
if [ -z "$realworld" ]; then
  t=$(date +%s.%N)
  if realworld=$(bash scripts/realworld.sh); then
    say "real MP3 files in $realworld ($(elapsed "$t"))"
  else
    realworld=
    say "no real MP3 files: the tests that read them skip ($(elapsed "$t"))"
  fi
fi

if [ $strict -eq 1 ]; then
  export CAMERA_TESTS_STRICT=1
  # Everything the tests run or read, named when it is missing.
  missing=()
  for tool in mpg123 ffmpeg lame twolame sox espeak-ng id3v2 nm ld as qemu-ppc; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("program $tool (scripts/packages.txt)")
  done
  [ -d "$conformance" ] || missing+=("conformance folder $conformance (CONFORMANCE_DIR)")
  [ -d "$tables" ] || missing+=("folder of the standard's tables $tables (TABLES_DIR)")
  [ -n "$realworld" ] && [ -d "$realworld" ] ||
    missing+=("real MP3 files (scripts/realworld.sh could not fetch them, or REALWORLD_DIR)")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test.sh: strict run, but these are missing:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
fi

summary=()   # one line a test step: "DIR/  N passed, N failed, N skipped (times)"
skips=()     # "DIR/ test: reason" for every skipped test
total_pass=0 total_fail=0 total_skip=0

# run_ctest DIR ARGS...: ctest with its output kept in DIR/ctest-run.log; counts what passed,
# failed and skipped, and gathers each skipped test's reasons from ctest's record of its output
# (the lines "skipped Suite.Test: reason" of the GoogleTest programs, "SKIP: reason" of the
# scripts).
run_ctest() {
  local dir=$1
  shift
  local log="$dir/ctest-run.log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || true
  local counts
  counts=$(awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      if ($0 ~ / Passed +[0-9.]+ sec/) p++
      else if ($0 ~ /\*\*\*Skipped/) s++
      else f++
    }
    END { printf "%d %d %d", p, f, s }' "$log")
  read -r run_pass run_fail run_skip <<<"$counts"
  # No line at all means ctest itself failed (no tests found, a broken build tree).
  if [ $((run_pass + run_fail + run_skip)) -eq 0 ]; then run_fail=1; fi
  mapfile -t skipped_names < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$log")
  local name reasons
  for name in "${skipped_names[@]}"; do
    reasons=$(awk -v want="$name" '
      /^[0-9]+\/[0-9]+ Test: / { cur = $3; out = 0; next }
      cur == want && /^Output:/ { out = 1; next }
      cur == want && /^<end of output>/ { out = 0; next }
      out && /^  skipped / { sub(/^  skipped /, ""); print }
      out && /^SKIP: / { sub(/^SKIP: /, ""); print }' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null)
    if [ -z "$reasons" ]; then
      skips+=("$dir/ $name: (it printed no reason; see $dir/Testing/Temporary/LastTest.log)")
    else
      while IFS= read -r r; do skips+=("$dir/ $name: $r"); done <<<"$reasons"
    fi
  done
  total_pass=$((total_pass + run_pass)) total_fail=$((total_fail + run_fail)) total_skip=$((total_skip + run_skip))
}

# build_step DIR CMAKE-ARGS...: configures and builds DIR, a line with its time.
declare -A built
build_step() {
  local dir=$1 t
  shift
  t=$(date +%s.%N)
  say "building $dir/"
  configure_build "$dir" -DCONFORMANCE_DIR="$conformance" -DTABLES_DIR="$tables" \
                  -DREALWORLD_DIR="$realworld" "$@"
  cmake --build "$dir" -j "$jobs"
  built[$dir]=$(elapsed "$t")
  say "$dir/ built in ${built[$dir]}"
}

# test_step DIR CTEST-ARGS...: runs DIR's tests (ctest's selection arguments, such as -L or -LE,
# pass through), a line with the counts and the time; each step is a line of the summary.
test_step() {
  local dir=$1 t tested
  shift
  t=$(date +%s.%N)
  say "testing $dir/${*:+ (ctest $*)}"
  run_ctest "$dir" "$@"
  tested=$(elapsed "$t")
  say "$dir/ tests: $run_pass passed, $run_fail failed, $run_skip skipped in $tested"
  summary+=("$(printf '%-11s %4d passed, %d failed, %d skipped   (build %s, tests %s)' "$dir/" \
                "$run_pass" "$run_fail" "$run_skip" "${built[$dir]:-none}" "$tested")")
}

start=$(date +%s.%N)
build_step build
test_step build
build_step build-san -DCAMSIM_SANITIZE=ON
UBSAN_OPTIONS=print_stacktrace=1 test_step build-san
# The target build takes the host build's generators and compares with its qdec. The accuracy
# tests against mpg123 (label qemu-slow) repeat the host's figures once the output is shown to
# be the same, at a minute or more each under qemu; run them with: ctest --test-dir build-ppc
build_step build-ppc -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc.cmake"
test_step build-ppc -LE qemu-slow

echo
say "summary ($(elapsed "$start") for the builds and tests)"
printf '  %s\n' "${summary[@]}"
if [ ${#skips[@]} -gt 0 ]; then
  echo "  skipped, with the reasons:"
  printf '    %s\n' "${skips[@]}"
fi
absent() { [ -d "$1" ] || echo " (absent)"; }
echo "  folders: CONFORMANCE_DIR=$conformance$(absent "$conformance"), TABLES_DIR=$tables$(absent "$tables"),"
echo "           REALWORLD_DIR=${realworld:-(none: scripts/realworld.sh found no real MP3 files)}"
status=0
[ $total_fail -gt 0 ] && status=1
if [ $strict -eq 1 ] && [ $total_skip -gt 0 ]; then
  echo "  strict run: a skipped test is a failure"
  status=1
fi
echo "$total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
