// Whole-file and worst-segment accuracy of a decoded file against Debian's mpg123, for comparing
// two builds of the decoder on the same streams (before and after a change of the arithmetic).
//
//   accuracy_report STREAM OURS.raw [SEGMENT_MS]
//
// OURS.raw is qdec's raw output (`qdec -r -q STREAM OURS.raw`). The reference is mpg123's
// full-rate output, mixed to mono, negated, low-passed and decimated by 4 exactly as the accuracy
// tests do (tests/accuracy: accuracy::compare gives the lag and the whole-file SNR). Beside the
// whole-file figure the program reports the worst SNR over segments of SEGMENT_MS (default 20)
// milliseconds of output, counting only segments whose reference is at least -60 dBFS (rms 32):
// silence has no SNR worth the name.
// Prints one line: "STREAM whole DB worst DB lag L gain G segments N".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/accuracy/accuracy.h"

namespace {

std::vector<double> lowpass(int taps, double cutoff)
{
    std::vector<double> h((size_t)taps);
    const int m = taps / 2;
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int k = 0; k < taps; k++) {
        const int t = k - m;
        const double sinc = (t == 0) ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
        const double w = 0.42 - 0.5 * std::cos(2.0 * pi * k / (taps - 1)) +
                         0.08 * std::cos(4.0 * pi * k / (taps - 1));
        h[(size_t)k] = sinc * w;
        sum += h[(size_t)k];
    }
    for (double& x : h) {
        x /= sum;
    }
    return h;
}

std::vector<double> filter(const std::vector<double>& x, const std::vector<double>& h, size_t step)
{
    const long m = (long)h.size() / 2;
    const long nx = (long)x.size();
    std::vector<double> y((x.size() + step - 1) / step);
    for (size_t n = 0; n < y.size(); n++) {
        const long c = (long)(n * step);
        double acc = 0.0;
        const long k0 = std::max(0L, m - c);
        const long k1 = std::min((long)h.size(), nx - c + m);
        for (long k = k0; k < k1; k++) {
            acc += h[(size_t)k] * x[(size_t)(c + k - m)];
        }
        y[n] = acc;
    }
    return y;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: accuracy_report STREAM OURS.raw [SEGMENT_MS]\n");
        return 2;
    }
    const double seg_ms = argc > 3 ? std::atof(argv[3]) : 20.0;
    std::vector<int16_t> ref;
    int ref_rate = 0; /* not reported by the reference decoder */
    std::string err;
    if (!accuracy::reference_decode(argv[1], &ref, &ref_rate, &err)) {
        std::fprintf(stderr, "accuracy_report: %s\n", err.c_str());
        return 1;
    }
    std::vector<int16_t> ours;
    int out_rate = 0; /* the output rate, from this program's own decoder */
    if (!accuracy::decode_with_player(argv[1], &ours, &out_rate, &err) || out_rate <= 0) {
        std::fprintf(stderr, "accuracy_report: %s\n", err.c_str());
        return 1;
    }
    ours.clear();
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) {
        std::fprintf(stderr, "accuracy_report: cannot read %s\n", argv[2]);
        return 1;
    }
    int16_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 2, 4096, f)) > 0) {
        ours.insert(ours.end(), buf, buf + got);
    }
    std::fclose(f);
    const accuracy::Comparison c = accuracy::compare(ref, ours);

    std::vector<double> mono(ref.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) {
        mono[i] = -0.5 * ((double)ref[2 * i] + (double)ref[2 * i + 1]);
    }
    const std::vector<double> r = filter(filter(mono, lowpass(257, 0.1125), 4), lowpass(129, 0.42), 1);
    const std::vector<double> o = filter(std::vector<double>(ours.begin(), ours.end()), lowpass(129, 0.42), 1);
    const long edge = 64;
    const long lo = std::max(edge, (long)c.lag + edge);
    const long hi = std::min((long)o.size() - edge, (long)r.size() + c.lag - edge);
    const long seg = std::max(1L, (long)(out_rate * seg_ms / 1000.0));
    double worst = 200.0;
    int counted = 0;
    for (long s = lo; s + seg <= hi; s += seg) {
        double sig = 0.0, noise = 0.0;
        for (long n = s; n < s + seg; n++) {
            const double rv = r[(size_t)(n - c.lag)];
            const double d = o[(size_t)n] - rv;
            sig += rv * rv;
            noise += d * d;
        }
        if (sig / seg < 32.0 * 32.0) {
            continue;
        }
        counted++;
        const double snr = noise > 0 ? 10.0 * std::log10(sig / noise) : 200.0;
        worst = std::min(worst, snr);
        if (std::getenv("ACCURACY_SEGMENTS")) {
            std::printf("segment %ld rms %.1f snr %.2f\n", (s - lo) / seg, std::sqrt(sig / seg), snr);
        }
    }
    std::printf("%s whole %.2f worst %.2f lag %d gain %.4f segments %d\n", argv[1], c.snr_db, worst, c.lag,
                c.gain, counted);
    return 0;
}
