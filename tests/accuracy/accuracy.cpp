/* The accuracy harness: reference decoding with mpg123, decoding with the player's decoder, the
 * band-limited comparison and test-signal generation. See accuracy.h. */
#include "tests/accuracy/accuracy.h"

#include <algorithm>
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

std::vector<double> lowpass(int taps, double cutoff) /* cutoff as a fraction of the rate */
{
    std::vector<double> h((size_t)taps);
    const int m = taps / 2;
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int k = 0; k < taps; k++) {
        int t = k - m;
        double sinc = (t == 0) ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
        double w = 0.42 - 0.5 * std::cos(2.0 * pi * k / (taps - 1)) + 0.08 * std::cos(4.0 * pi * k / (taps - 1));
        h[(size_t)k] = sinc * w;
        sum += h[(size_t)k];
    }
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
        long k0 = std::max(0L, m - c);
        long k1 = std::min((long)h.size(), nx - c + m);
        for (long k = k0; k < k1; k++) {
            acc += h[(size_t)k] * x[(size_t)(c + k - m)];
        }
        y[n] = acc;
    }
    return y;
}

} /* namespace */

bool reference_decode(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err)
{
    if (!have_tool("mpg123")) {
        *err = "mpg123 is not installed";
        return false;
    }
    TempDir tmp;
    std::string raw = tmp.file("ref.wav");
    /* A WAV file of 16-bit samples, both channels (mono streams duplicated): little-endian
     * whatever machine runs mpg123 or this program (the target build runs it under qemu). */
    int rc = run({"mpg123", "--no-gapless", "--no-infoframe", "--stereo", "-q", "-w", raw, path}, "");
    if (rc != 0) {
        *err = "mpg123 failed on " + path;
        return false;
    }
    testkit::Wav wav;
    if (!testkit::read_wav(raw, &wav)) {
        *err = "the reference output is not a 16-bit WAV file";
        return false;
    }
    *pcm = std::move(wav.samples);
    *rate = 0; /* raw output carries no rate; the player's side knows it */
    return true;
}

Comparison compare(const std::vector<int16_t>& ref_stereo, const std::vector<int16_t>& ours, int max_lag)
{
    Comparison c;
    std::vector<double> mono(ref_stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) {
        mono[i] = -0.5 * ((double)ref_stereo[2 * i] + (double)ref_stereo[2 * i + 1]);
    }
    static const std::vector<double> anti = lowpass(257, 0.1125);
    static const std::vector<double> band = lowpass(129, 0.42);
    std::vector<double> r = filter(filter(mono, anti, 4), band, 1);
    std::vector<double> o(ours.begin(), ours.end());
    o = filter(o, band, 1);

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
        if (hi - lo < 16) {
            continue;
        }
        double xy = 0.0, yy = 0.0;
        for (long n = lo; n < hi; n++) {
            xy += o[(size_t)n] * r[(size_t)(n - lag)];
            yy += r[(size_t)(n - lag)] * r[(size_t)(n - lag)];
        }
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
    c.gain = sig > 0 ? xy / sig : 0.0;
    c.snr_db = noise > 0 ? 10.0 * std::log10(sig / noise) : 200.0;
    return c;
}

bool measure(const std::string& path, Comparison* cmp, std::string* err)
{
    std::vector<int16_t> ref, ours;
    int ref_rate = 0, rate = 0;
    if (!reference_decode(path, &ref, &ref_rate, err) || !decode_with_player(path, &ours, &rate, err)) {
        return false;
    }
    *cmp = compare(ref, ours);
    return true;
}

} /* namespace accuracy */
