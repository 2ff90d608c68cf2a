/* The test kit shared by the tests, the fuzz targets and the benchmarks: temporary folders,
 * running programs and looking for tools, reading files, WAV files, the conformance folder; and,
 * in headers of their own, the decoder's stream driver over a file in memory or on the host
 * (stream_decode.h), the decoder's host vector levels (levels.h) and one simulated camera for a
 * test with the check of a clean end (camera.h). */
#ifndef TESTS_SUPPORT_TESTKIT_H
#define TESTS_SUPPORT_TESTKIT_H

#include "tests/support/conformance.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav.h"

#endif
