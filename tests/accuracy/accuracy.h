/* Accuracy harness for the decoder: our quarter-rate mono output held against an independent
 * reference decoder run as a black box (Debian's mpg123), and test streams made at test time with
 * encoders (twolame, lame, sox) in a temporary folder.
 *
 * The comparison (compare): the reference's full-rate output is mixed to mono and negated (the
 * player's synthesis has the opposite sign), low-passed with a linear-phase FIR (Blackman-windowed
 * sinc, 257 taps, cut-off 0.1125 x its rate, i.e. 90% of the output's Nyquist frequency) whose delay
 * is compensated, and samples 0, 4, 8, ... are kept. Both signals are then band-limited with one
 * more linear-phase FIR at the output rate (cut-off 0.42 x the output rate, so the band up to about
 * 80% of the output's Nyquist frequency counts), aligned by cross-correlation within +-max_lag
 * samples, and the in-band SNR is 10 log10(sum ref^2 / sum (ours - ref)^2) at unit gain over the
 * overlap (the first and last 64 samples left out). The gain is the least-squares factor from the
 * reference to ours. A right decoder shows lag 0 and gain 1.
 *
 * API (namespace accuracy):
 *   reference_decode(path, &pcm, &rate, &err)
 *                                        mpg123 --no-gapless --no-infoframe --stereo, raw 16-bit
 *                                        interleaved stereo at the stream's rate (to a temp file)
 *   decode_with_player(path, &pcm, &rate, &err)
 *                                        the player's decoder through the stream driver: mono PCM at
 *                                        its output rate (testkit::decode_file)
 *   compare(ref_stereo, ours, max_lag)   Comparison {snr_db, lag, gain, compared}
 *   measure(path, &cmp, &err)            the three steps above for one file
 * and, from the test kit (tests/support), under the names the tests know them by: TempDir,
 * have_tool, run, write_test_wav, conformance_streams.
 */
#ifndef TESTS_ACCURACY_ACCURACY_H
#define TESTS_ACCURACY_ACCURACY_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/conformance.h"
#include "tests/support/programs.h"
#include "tests/support/stream_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav.h"

namespace accuracy {

using testkit::conformance_streams;
using testkit::have_tool;
using testkit::run;
using testkit::TempDir;
using testkit::write_test_wav;

struct Comparison {
    double snr_db = 0.0;
    int lag = 0;
    double gain = 0.0;
    size_t compared = 0; /* output samples in the SNR */
};


bool reference_decode(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err);
inline bool decode_with_player(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err)
{
    return testkit::decode_file(path, pcm, rate, err);
}
Comparison compare(const std::vector<int16_t>& ref_stereo, const std::vector<int16_t>& ours, int max_lag = 32);
bool measure(const std::string& path, Comparison* cmp, std::string* err);


} /* namespace accuracy */

#endif
