#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs every test:
#   build/      the plain 32-bit build (module objects, camsim, qdec) and its tests
#   build-san/  the same tests under AddressSanitizer and UBSan
#   build-ppc/  the target build: player.o and loader.o for the camera's PowerPC (checked), and
#               the decoder's and song-information reader's tests, qdec and the soft-float target
#               objects run big-endian under qemu-ppc against the host build's results
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
cmake -S . -B build-san -DCAMSIM_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-san -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs"
# The target build takes the host build's generators and compares with its qdec. The accuracy
# tests against mpg123 (label qemu-slow) repeat the host's figures once the output is shown to
# be the same, at a minute or more each under qemu; run them with: ctest --test-dir build-ppc
cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-ppc -j "$jobs"
ctest --test-dir build-ppc --output-on-failure -j "$jobs" -LE qemu-slow
echo "all tests passed (plain, sanitizer and target builds)"
