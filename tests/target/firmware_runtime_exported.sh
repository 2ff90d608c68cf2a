#!/usr/bin/env bash
# The PowerPC firmware exports every routine that target modules may leave to it beyond the
# platform headers (target/firmware_runtime.txt: the soft-float routines and the 64-bit integer
# helpers) and the maths routines, each once, as text.
# Usage: firmware_runtime_exported.sh CAMSIM FIRMWARE_RUNTIME_TXT
set -uo pipefail
camsim=$1 list=$2
exports=$("$camsim" exports) || { echo "FAIL: $camsim exports"; exit 1; }
fail=0
for name in $(sed 's/#.*//' "$list") sin cos atan pow sqrt fabs; do
  n=$(grep -c "^$name 0x[0-9a-f]* text$" <<<"$exports")
  [ "$n" = 1 ] || { echo "FAIL: $name exported $n times as text"; fail=1; }
done
[ $fail = 0 ] && echo "every firmware run-time routine is exported ($(sed 's/#.*//' "$list" | wc -w) and 6 maths routines)"
exit $fail
