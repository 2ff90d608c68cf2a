# What scripts/demo.sh and scripts/test.sh share, sourced by both: the parallel jobs, the timing
# of each phase, and the configuration of the builds. demo.sh configures build/ exactly as
# test.sh does, so that running the two in order compiles nothing twice.

# Parallel jobs of the builds and of ctest: $JOBS, else the processors, at most 8.
camera_jobs() {
  local n=${JOBS:-$(nproc)}
  [ "$n" -gt 8 ] && [ -z "${JOBS:-}" ] && n=8
  echo "$n"
}

# elapsed SINCE: the time since SINCE (from `date +%s.%N`), as "12.3 s" or "2 min 05 s".
elapsed() {
  awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN {
    t = b - a
    if (t < 60) printf "%.1f s", t
    else printf "%d min %02d s", int(t / 60), int(t) % 60 }'
}

# configure_build DIR ARGS...: cmake for DIR, its messages on standard output left out (errors
# show). Warnings are errors here, as in CI; one build type for every build.
configure_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMERA_WERROR=ON "$@" >/dev/null
}
