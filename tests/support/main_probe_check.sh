#!/usr/bin/env bash
# Checks the tests' main program (gtest_main.cpp) on a probe program: the exit status ctest sees
# and the list of skipped tests, with and without CAMERA_TESTS_STRICT.
# Usage: main_probe_check.sh PROBE
set -u
probe=$1
status=0
# mode, CAMERA_TESTS_STRICT ("-": unset), the exit status, a text the output must hold ("-": none;
# "_" stands for a space)
while read -r mode strict want text; do
  [ "$strict" = - ] && strict=
  out=$(env -u CAMERA_TESTS_STRICT PROBE_MODE="$mode" ${strict:+CAMERA_TESTS_STRICT=$strict} "$probe" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL: mode $mode, strict '${strict}': exit $rc, expected $want"; echo "$out"; status=1
  elif [ "$text" != "-" ] && ! grep -qF -- "${text//_/ }" <<<"$out"; then
    echo "FAIL: mode $mode, strict '${strict}': no '${text//_/ }' in the output"; echo "$out"; status=1
  else
    echo "ok: mode $mode, strict '${strict}': exit $rc"
  fi
done <<'CASES'
pass      -   0   -
skip      -   77  skipped_Probe.DoesWhatTheModeSays:_the_probe's_reason_to_skip
skip      0   77  1_of_3_tests_skipped
skip      1   1   nothing_may_be_missing
fail      -   1   -
skip+fail -   1   -
skip+fail 1   1   -
CASES
exit $status
