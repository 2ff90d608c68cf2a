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
 * Worst segment: the overlap is cut into segments of 20 ms at the output rate, and each segment's
 * SNR is formed the same way; a segment whose reference is quieter than -50 dBFS (rms 104) counts
 * its signal as if it were at -50 dBFS, so that quiet passages are judged by how loud the
 * difference is (a click in silence shows, a difference of one unit does not). worst_db is the
 * lowest segment SNR; a file-level click or dropout shows there even when the whole-file SNR is
 * high.
 *
 * API (namespace accuracy):
 *   reference_decode(path, &pcm, &rate, &err), reference_decode_float(path, &pcm, &err)
 *                                        mpg123 --no-gapless --no-infoframe --stereo, raw 16-bit
 *                                        interleaved stereo at the stream's rate (to a temp file)
 *   decode_with_player(path, &pcm, &rate, &err)
 *                                        the player's decoder through the stream driver: mono PCM at
 *                                        its output rate (testkit::decode_file)
 *   compare(ref_stereo, ours, max_lag, out_rate)
 *                                        Comparison {snr_db, lag, gain, compared, worst_db,
 *                                        worst_at, ref_peak}
 *   measure(path, &cmp, &err)            the three steps above for one file
 * and, from the test kit (tests/support), under the names the tests know them by: TempDir,
 * have_tool, run, write_test_wav, conformance_streams, mp3_files.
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
using testkit::mp3_files;
using testkit::run;
using testkit::TempDir;
using testkit::write_test_wav;

struct Comparison {
    double snr_db = 0.0;
    int lag = 0;
    double gain = 0.0;
    size_t compared = 0;     /* output samples in the SNR */
    double worst_db = 0.0;   /* the worst segment's SNR (see compare) */
    double worst_at = 0.0;   /* where that segment starts, in seconds of our output */
    double ref_peak = 0.0;   /* the largest magnitude of the reference's quarter-rate signal */
};


bool reference_decode(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err);
inline bool decode_with_player(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err)
{
    return testkit::decode_file(path, pcm, rate, err);
}
Comparison compare(const std::vector<int16_t>& ref_stereo, const std::vector<int16_t>& ours, int max_lag = 32,
                   int out_rate = 11025);
/* The comparison on a full-rate reference already mixed to mono and negated (units of 16-bit
 * samples). */
Comparison compare_mono(const std::vector<double>& mono, const std::vector<int16_t>& ours, int max_lag = 32,
                        int out_rate = 11025, bool limit_reference = false);
/* The comparison for a stream whose expected signal exceeds full scale: the reference is mpg123's
 * unclipped float output (full scale 1.0), taken to a quarter of the rate as in compare and then
 * limited to 16 bits, as a quarter-rate decoder limits its own samples (mpg123's 16-bit output is
 * clipped at the full rate instead, a different signal). */
Comparison compare_limited(const std::vector<float>& ref_stereo, const std::vector<int16_t>& ours, int max_lag = 32,
                           int out_rate = 11025);
/* The reference at full rate as floats (full scale 1.0, not clipped: mpg123 -e f32) and the
 * largest magnitude of its quarter-rate signal (mixed to mono, low-passed and decimated as in
 * compare, before the in-band filter), in units of 16-bit samples: above 32767 the expected
 * output itself exceeds full scale, and a player must limit it where mpg123 clipped at full rate. */
double quarter_rate_peak(const std::vector<float>& ref_stereo);
bool reference_decode_float(const std::string& path, std::vector<float>* pcm, std::string* err);
bool measure(const std::string& path, Comparison* cmp, std::string* err);

/* True when the file is a RIFF WAVE file of PCM samples (format 1), whatever its name says: no
 * MPEG audio in it. (A RIFF file of format 0x55 wraps an MPEG stream.) */
bool is_pcm_wav(const std::string& path);


} /* namespace accuracy */

#endif
