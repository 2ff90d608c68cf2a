/* The accuracy harness: reference decoding with mpg123, decoding with the player's decoder, the
 * band-limited comparison and test-signal generation. See accuracy.h. */
#include "tests/accuracy/accuracy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include "tests/support/programs.h"
#include "tests/support/wav.h"
#include <utility>

namespace accuracy {

namespace {

// Measures how closely the player's decoder follows mpg123. The reference path runs mpg123,
// extracts the samples from its WAV file and mixes them to mono at the full rate; compare_mono
// then decimates that by 4, passes both signals through one band filter, finds the best lag and
// works out gain and signal-to-noise ratio there. quarter_rate_peak shares the decimation but
// needs no player output. The filters built here have odd lengths, so they are symmetric about a
// centre tap and add no delay that would disturb the lag. is_pcm_wav stands apart and looks only
// at a file's header.
std::vector<double> lowpass(int taps, double cutoff) /* cutoff as a fraction of the rate */
{
    std::vector<double> h((size_t)taps);
    const int m = taps / 2;
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int k = 0; k < taps; k++) {
        int t = k - m;
        // The sinc is 0/0 at the centre, so its limit, 2 * cutoff, is used there.
        double sinc = (t == 0) ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
        // Blackman window: it fades the truncated sinc to about zero at both ends, which keeps the
        // stop-band ripple low.
        double w = 0.42 - 0.5 * std::cos(2.0 * pi * k / (taps - 1)) + 0.08 * std::cos(4.0 * pi * k / (taps - 1));
        h[(size_t)k] = sinc * w;
        sum += h[(size_t)k];
    }
    // Scaling the taps to a sum of 1 gives a gain of 1 at DC, so filtered levels stay comparable
    // with 16-bit sample values.
    for (double& x : h) {
        x /= sum;
    }
    return h;
}

/* y[n] = sum_k h[k] x[step n + k - M]: zero-delay FIR, zero outside x, every step-th output. */
std::vector<double> filter(const std::vector<double>& x, const std::vector<double>& h, size_t step)
{
    const long m = (long)h.size() / 2;
    const long nx = (long)x.size();
    std::vector<double> y((x.size() + step - 1) / step);
    for (size_t n = 0; n < y.size(); n++) {
        long c = (long)(n * step);
        double acc = 0.0;
        // k0 and k1 keep c + k - m inside x, which is how samples beyond the ends count as zero.
        // With 257 taps (m = 128) the output at c = 0 starts at k = 128, that is at x[0].
        long k0 = std::max(0L, m - c);
        long k1 = std::min((long)h.size(), nx - c + m);
        for (long k = k0; k < k1; k++) {
            acc += h[(size_t)k] * x[(size_t)(c + k - m)];
        }
        y[n] = acc;
    }
    return y;
}

/* The reference's low-pass before decimation by 4 (cut-off 0.1125 of the full rate). */
const std::vector<double> kAntiAlias = lowpass(257, 0.1125);

} /* namespace */

// Tells whether the first "fmt " chunk carries format tag 1 (PCM). That chunk must begin within
// the first 512 bytes; a file that cannot be opened, is too short or is not RIFF/WAVE gives false.
bool is_pcm_wav(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    unsigned char h[512];
    const size_t n = fread(h, 1, sizeof h, f);
    fclose(f);
    if (n < 12 || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVE", 4) != 0) {
        return false;
    }
    for (size_t at = 12; at + 10 <= n;) {
        const size_t len = h[at + 4] | (h[at + 5] << 8) | (h[at + 6] << 16) | ((size_t)h[at + 7] << 24);
        if (memcmp(h + at, "fmt ", 4) == 0) {
            return (h[at + 8] | (h[at + 9] << 8)) == 1;
        }
        // RIFF chunks are padded to an even length: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
        // Without the pad byte the walk would lose step with the chunk tags.
        at += 8 + len + (len & 1);
    }
    return false;
}

namespace {

/* mpg123 writes a WAV file of both channels (mono streams duplicated) with the given output
 * encoding; the bytes of its "data" chunk (the chunks before it skipped). The samples are
 * little-endian whatever machine runs mpg123 or this program (the target build runs it under
 * qemu). */
bool reference_wav(const std::string& path, const char* encoding, std::vector<unsigned char>* data,
                   std::string* err)
{
    if (!have_tool("mpg123")) {
        *err = "mpg123 is not installed";
        return false;
    }
    TempDir tmp;
    std::string wav = tmp.file("ref.wav");
    // Gapless trimming and info-frame handling are switched off, so mpg123 does not cut the
    // encoder's delay and padding from the reference.
    int rc = run({"mpg123", "--no-gapless", "--no-infoframe", "--stereo", "-q", "-e", encoding, "-w", wav, path},
                 "");
    if (rc != 0) {
        *err = "mpg123 failed on " + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!testkit::read_file(wav, &bytes)) {
        *err = "cannot read the reference output";
        return false;
    }
    // start doubles as the "found" flag: chunks begin at byte 12, so real data can never start at
    // 0.
    size_t at = 12, start = 0, length = 0;
    while (at + 8 <= bytes.size()) {
        size_t len = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | ((size_t)bytes[at + 7] << 24);
        if (memcmp(&bytes[at], "data", 4) == 0) {
            start = at + 8;
            // The header may promise more than the file holds, so the length is cut to the bytes
            // present.
            length = std::min(len, bytes.size() - start);
            break;
        }
        at += 8 + len + (len & 1);
    }
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || start == 0) {
        *err = "the reference output is not a WAV file";
        return false;
    }
    data->assign(bytes.begin() + (long)start, bytes.begin() + (long)(start + length));
    return true;
}

} /* namespace */

bool reference_decode(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err)
{
    std::vector<unsigned char> data;
    if (!reference_wav(path, "s16", &data, err)) {
        return false;
    }
    // An odd byte at the end is dropped. Samples stay interleaved, left then right.
    pcm->resize(data.size() / 2);
    for (size_t i = 0; i < pcm->size(); i++) {
        (*pcm)[i] = (int16_t)(uint16_t)(data[2 * i] | (data[2 * i + 1] << 8));
    }
    *rate = 0; /* the player's side knows the rate */
    return true;
}

bool reference_decode_float(const std::string& path, std::vector<float>* pcm, std::string* err)
{
    std::vector<unsigned char> data;
    if (!reference_wav(path, "f32", &data, err)) {
        return false;
    }
    pcm->resize(data.size() / 4);
    for (size_t i = 0; i < pcm->size(); i++) {
        // The float's bits are assembled as an integer and then copied, so the result does not
        // depend on the host's byte order.
        const uint32_t u = data[4 * i] | (data[4 * i + 1] << 8) | (data[4 * i + 2] << 16) | ((uint32_t)data[4 * i + 3] << 24);
        memcpy(&(*pcm)[i], &u, sizeof u);
    }
    return true;
}

Comparison compare(const std::vector<int16_t>& ref_stereo, const std::vector<int16_t>& ours, int max_lag,
                   int out_rate)
{
    std::vector<double> mono(ref_stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) {
        // The mean of both channels, negated. compare_mono looks for the highest signed
        // correlation, so only output of the opposite polarity to mpg123's can match well.
        mono[i] = -0.5 * ((double)ref_stereo[2 * i] + (double)ref_stereo[2 * i + 1]);
    }
    return compare_mono(mono, ours, max_lag, out_rate);
}

Comparison compare_limited(const std::vector<float>& ref_stereo, const std::vector<int16_t>& ours, int max_lag,
                           int out_rate)
{
    std::vector<double> mono(ref_stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) {
        // As in compare, but floats have full scale 1.0: -16384 is -0.5 * 32768, so left = right =
        // 1.0 gives -32768. Floats may exceed full scale, hence the limiting asked for below.
        mono[i] = -16384.0 * ((double)ref_stereo[2 * i] + (double)ref_stereo[2 * i + 1]);
    }
    return compare_mono(mono, ours, max_lag, out_rate, true);
}

// The highest absolute value of the decimated mono reference in 16-bit units. It is not limited,
// so a result above 32767 shows that a 16-bit output has to clip.
double quarter_rate_peak(const std::vector<float>& ref_stereo)
{
    std::vector<double> mono(ref_stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) {
        mono[i] = 16384.0 * ((double)ref_stereo[2 * i] + (double)ref_stereo[2 * i + 1]);
    }
    double peak = 0.0;
    for (double v : filter(mono, kAntiAlias, 4)) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

Comparison compare_mono(const std::vector<double>& mono, const std::vector<int16_t>& ours, int max_lag,
                        int out_rate, bool limit_reference)
{
    Comparison c;
    static const std::vector<double> band = lowpass(129, 0.42);
    std::vector<double> q = filter(mono, kAntiAlias, 4);
    for (double& v : q) {
        // The peak is taken before limiting and so shows the overshoot; the limit acts at the
        // output rate, ahead of the band filter, as clipping in a 16-bit output would.
        c.ref_peak = std::max(c.ref_peak, std::fabs(v));
        if (limit_reference) {
            v = std::max(-32768.0, std::min(32767.0, v));
        }
    }
    std::vector<double> r = filter(q, band, 1);
    std::vector<double> o(ours.begin(), ours.end());
    o = filter(o, band, 1);

    // Half of the 129-tap band filter: nearer to an end than this, its output is built partly from
    // the zeros assumed outside the signal.
    const long edge = 64;
    auto overlap = [&](int lag, long* lo, long* hi) {
        /* ours[n] against r[n - lag] */
        *lo = std::max(edge, (long)lag + edge);
        *hi = std::min((long)o.size() - edge, (long)r.size() + lag - edge);
    };
    double best = -1e300;
    for (int lag = -max_lag; lag <= max_lag; lag++) {
        long lo, hi;
        overlap(lag, &lo, &hi);
        // Fewer than 16 common samples say too little to choose a lag by.
        if (hi - lo < 16) {
            continue;
        }
        double xy = 0.0, yy = 0.0;
        for (long n = lo; n < hi; n++) {
            xy += o[(size_t)n] * r[(size_t)(n - lag)];
            yy += r[(size_t)(n - lag)] * r[(size_t)(n - lag)];
        }
        // Dividing by the reference's norm stops a lag from winning merely because it overlaps
        // louder passages. On a tie the smaller lag stays.
        double score = yy > 0 ? xy / std::sqrt(yy) : 0.0;
        if (score > best) {
            best = score;
            c.lag = lag;
        }
    }
    long lo, hi;
    overlap(c.lag, &lo, &hi);
    double sig = 0.0, noise = 0.0, xy = 0.0;
    for (long n = lo; n < hi; n++) {
        double rv = r[(size_t)(n - c.lag)];
        double d = o[(size_t)n] - rv;
        sig += rv * rv;
        noise += d * d;
        xy += o[(size_t)n] * rv;
    }
    c.compared = hi > lo ? (size_t)(hi - lo) : 0;
    /* the segments: 20 ms each, the last one merged into its predecessor when shorter */
    const long seg = std::max(16L, std::lround(out_rate * 0.02));
    const double quiet = 104.0 * 104.0; /* -50 dBFS, as mean square */
    c.worst_db = 200.0;
    for (long s0 = lo; s0 < hi; s0 += seg) {
        // A remainder shorter than seg joins this segment. With seg = 160 and 500 samples the
        // segments are 160, 160 and 180 long.
        long s1 = (hi - (s0 + seg) < seg) ? hi : s0 + seg;
        double ss = 0.0, nn = 0.0;
        for (long n = s0; n < s1; n++) {
            double rv = r[(size_t)(n - c.lag)];
            double d = o[(size_t)n] - rv;
            ss += rv * rv;
            nn += d * d;
        }
        // Raising the signal to the floor keeps near-silent segments from dominating the worst
        // case: an error of 10.4 RMS there counts as 20 dB, whereas a silent reference would
        // otherwise give minus infinity.
        ss = std::max(ss, quiet * (double)(s1 - s0));
        const double db = nn > 0 ? 10.0 * std::log10(ss / nn) : 200.0;
        if (db < c.worst_db) {
            c.worst_db = db;
            c.worst_at = (double)s0 / out_rate;
        }
        // After a merge s0 + seg can still lie below hi; without this exit the tail would be
        // judged a second time.
        if (s1 == hi) {
            break;
        }
    }

    // The least-squares factor from reference to output. It is not removed from the noise: an
    // output at 0.9 of the reference has gain 0.9 and only 20 dB.
    c.gain = sig > 0 ? xy / sig : 0.0;
    c.snr_db = noise > 0 ? 10.0 * std::log10(sig / noise) : 200.0;
    return c;
}

bool measure(const std::string& path, Comparison* cmp, std::string* err)
{
    std::vector<int16_t> ref, ours;
    int ref_rate = 0, rate = 0;
    // The player is not run when the reference fails, so err describes the first failure. The rate
    // comes from the player, as reference_decode only sets 0.
    if (!reference_decode(path, &ref, &ref_rate, err) || !decode_with_player(path, &ours, &rate, err)) {
        return false;
    }
    *cmp = compare(ref, ours, 32, rate);
    return true;
}

} /* namespace accuracy */
