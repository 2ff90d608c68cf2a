// rategen: designs the playback path's rate-conversion filters (the decoder's rate to the codec's
// 11025 Hz, and the band-edge low-pass of 44.1 kHz streams) and writes their Q14 coefficients as a
// C++ source file that the playback unit compiles.
//
// Principle of operation. Every filter is a Kaiser-windowed sinc h(t) = 2 fc sinc(2 fc t) w(2t/K)
// with t in input samples, fc the cut-off as a fraction of the input rate and K the taps an output
// sample takes. A converter of ratio L/M (output samples per input sample, reduced) needs h at the
// L fractional positions p/L: row p holds c[p][j] = h(p/L + K/2 - 1 - j), j = 0..K-1, the weight of
// input sample n - K/2 + 1 + j for an output at input position n + p/L. The 44.1 kHz low-pass
// (L = M = 1) is symmetric and kept as its centre and one half, c[j] = h(j), j = 0..K/2 - 1.
// Every row is rounded to Q14 and its sum then set to exactly 16384 (the error put on its largest
// weight), so that no phase changes the gain of a constant and no tone at the phase rate appears.
//
// Checks (the program writes nothing and exits with status 1 when one fails): every weight fits
// 16 bits and every row's absolute sum is below 2^16 (the converter's 32-bit sum of products of
// 16-bit samples then cannot overflow); the response of the rounded filter, evaluated on a grid,
// stays within the design's limits: in the pass band within pass_db of 0 dB, in the stop band at
// most stop_db (images of upsampling, aliases of downsampling, the folded band edge at 44.1 kHz)
// up to three times the input rate.
//
// Only +, -, *, / and sqrt are used (the sine and the Bessel function are series), so the tables
// come out the same to the bit on every machine.
//
// usage: rategen OUT.cpp OUT_LP1.inc (the 44.1 kHz low-pass's weights, included by the converter)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(x) from its series after reduction to [-pi, pi].
double Sin(double x) {
    const double twoPi = 2.0 * kPi;
    double k = x / twoPi;
    long n = (long)(k < 0 ? k - 0.5 : k + 0.5);
    x -= (double)n * twoPi;
    double term = x, sum = x;
    for (int i = 1; i < 40; i++) {
        term *= -x * x / ((2.0 * i) * (2.0 * i + 1.0));
        sum += term;
    }
    return sum;
}

// The modified Bessel function of the first kind, order 0.
double I0(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; k++) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-20) break;
    }
    return sum;
}

// One filter: its shape, and the limits its rounded response must meet. Frequencies are
// fractions of the input rate.
struct Design {
    const char* name;
    int L;           // phases: output positions fall on multiples of 1/L input sample
    int K;           // taps per output sample (even)
    double fc, beta; // cut-off and Kaiser window parameter
    double pass_to, pass_db;    // |20 log10 |H|| <= pass_db over [0, pass_to]
    double stop_from, stop_db;  // 20 log10 |H| <= stop_db over [stop_from, L/2]
    bool symmetric;  // the 44.1 kHz low-pass: centre and one half kept
};

// Decoder rates (a quarter of the stream's) and the filters: upsampling from 2000 ... 8000 Hz
// keeps the decoder's band (flat to 0.9 of its top, fin/2) and removes the images above it;
// 12000 -> 11025 Hz band-limits to the codec's 5512.5 Hz first; at 11025 Hz (44.1 kHz streams) the
// low-pass takes away the band edge where the decoder's dropped subbands leave an alias
// (5.24-5.51 kHz, mirrored from 5.51-5.79 kHz).
const Design kDesigns[] = {
    // 8000, 16000, 32000 Hz streams: 441/80, 441/160, 441/320 (one prototype: cut-off relative to fin)
    {"up441", 441, 24, 0.505, 6.0, 0.45, 1.0, 0.65, -65.0, false},
    // 12000, 24000 Hz streams: 147/40, 147/80
    {"up147", 147, 24, 0.505, 6.0, 0.45, 1.0, 0.65, -65.0, false},
    // 11025 Hz streams: 4/1
    {"up4", 4, 24, 0.505, 6.0, 0.45, 1.0, 0.65, -65.0, false},
    // 22050 Hz streams: 2/1
    {"up2", 2, 24, 0.505, 6.0, 0.45, 1.0, 0.65, -65.0, false},
    // 48000 Hz streams: 147/160 from 12000 Hz, cut-off 5300 Hz, 16 taps (the budget: decoding a
    // 48 kHz stream takes 7.7% of the camera's processor, decoding and conversion must stay within 10%)
    {"down147", 147, 16, 5300.0 / 12000.0, 5.0, 4000.0 / 12000.0, 1.0, 6600.0 / 12000.0, -35.0, false},
    // 48000 Hz Layer III streams, whose band the decoder has cut at 5282 Hz in its spectrum: flat
    // to 4961 Hz (0.9 of the codec's top), the images of that band (from 12000 - 5282 Hz) removed.
    // Against the 11025 Hz reference, 16 taps with this cut-off did best of the designs tried
    // (cut-offs 5.6-6 kHz, 16 and 24 taps, bands ending at 5.2-5.5 kHz)
    {"down147c", 147, 16, 5750.0 / 12000.0, 6.5, 4961.0 / 12000.0, 1.0, 6718.0 / 12000.0, -25.0, false},
    // 44100 Hz streams: the band-edge low-pass at 11025 Hz, 39 taps, cut-off 5075 Hz; the decoder's
    // alias at 5403 Hz of a tone 2% above 5512.5 Hz (-12 dBc) must fall by 28 dB or more
    {"lp1", 1, 40, 5075.0 / 11025.0, 4.5, 4000.0 / 11025.0, 1.0, 5400.0 / 11025.0, -29.0, true},
};

double Proto(const Design& d, double t) {
    const double half = d.K / 2.0;
    if (t <= -half || t >= half) return 0.0;
    const double u = t / half;
    const double w = I0(d.beta * std::sqrt(1.0 - u * u)) / I0(d.beta);
    const double a = 2.0 * d.fc * t;
    const double sinc = t == 0.0 ? 1.0 : Sin(kPi * a) / (kPi * a);
    return 2.0 * d.fc * sinc * w;
}

// Rows of Q14 weights, each summing to 16384.
bool Rows(const Design& d, std::vector<std::vector<int>>* rows) {
    const int phases = d.symmetric ? 1 : d.L;
    for (int p = 0; p < phases; p++) {
        std::vector<double> v;
        if (d.symmetric) {
            for (int j = 0; j < d.K / 2; j++) v.push_back(Proto(d, j));
        } else {
            for (int j = 0; j < d.K; j++) v.push_back(Proto(d, (double)p / d.L + d.K / 2.0 - 1.0 - j));
        }
        std::vector<int> r;
        long sum = 0;
        size_t big = 0;
        for (size_t j = 0; j < v.size(); j++) {
            double s = v[j] * 16384.0;
            int q = (int)(s < 0 ? s - 0.5 : s + 0.5);
            r.push_back(q);
            sum += d.symmetric && j > 0 ? 2L * q : q;
            if (std::fabs(v[j]) > std::fabs(v[big])) big = j;
        }
        if (d.symmetric) big = 0; // the centre counts once: the only weight that can take any error
        r[big] += (int)(16384 - sum);
        long abs = 0;
        for (size_t j = 0; j < r.size(); j++) {
            if (r[j] < -32768 || r[j] > 32767) {
                std::fprintf(stderr, "rategen: %s row %d: weight %d does not fit 16 bits\n", d.name, p, r[j]);
                return false;
            }
            abs += (d.symmetric && j > 0 ? 2L : 1L) * std::labs(r[j]);
        }
        if (abs >= 65536) {
            std::fprintf(stderr, "rategen: %s row %d: absolute sum %ld could overflow the sum\n", d.name, p, abs);
            return false;
        }
        rows->push_back(r);
    }
    return true;
}

// |H(f)| of the rounded filter (f a fraction of the input rate): the rows interleaved are one
// filter at L times the input rate whose gain at 0 is L.
double Response(const Design& d, const std::vector<std::vector<int>>& rows, double f) {
    double re = 0, im = 0;
    if (d.symmetric) {
        re = rows[0][0];
        for (size_t j = 1; j < rows[0].size(); j++) re += 2.0 * rows[0][j] * std::cos(2.0 * kPi * f * (double)j);
        return std::fabs(re) / 16384.0;
    }
    for (int p = 0; p < d.L; p++)
        for (int j = 0; j < d.K; j++) {
            // the weight's time in input samples: p/L + K/2 - 1 - j
            const double t = (double)p / d.L + d.K / 2.0 - 1.0 - j;
            re += rows[(size_t)p][(size_t)j] * std::cos(2.0 * kPi * f * t);
            im += rows[(size_t)p][(size_t)j] * std::sin(2.0 * kPi * f * t);
        }
    return std::sqrt(re * re + im * im) / (16384.0 * d.L);
}

bool Check(const Design& d, const std::vector<std::vector<int>>& rows) {
    const int grid = 400;
    bool ok = true;
    double worstPass = 0, worstStop = -300;
    for (int i = 0; i <= grid; i++) {
        const double f = d.pass_to * i / grid;
        const double db = 20.0 * std::log10(Response(d, rows, f));
        if (std::fabs(db) > std::fabs(worstPass)) worstPass = db;
    }
    // up to the third multiple of the input rate (the images beyond it are weaker still), in steps
    // of 1/400 of the input rate
    const double top = d.symmetric ? 0.5 : d.L / 2.0 < 3.0 ? d.L / 2.0 : 3.0;
    const int stopGrid = (int)((top - d.stop_from) * grid) + 1;
    for (int i = 0; i <= stopGrid; i++) {
        const double f = d.stop_from + (top - d.stop_from) * i / stopGrid;
        const double db = 20.0 * std::log10(Response(d, rows, f) + 1e-30);
        if (db > worstStop) worstStop = db;
    }
    if (std::fabs(worstPass) > d.pass_db) {
        std::fprintf(stderr, "rategen: %s: pass band off by %.2f dB (limit %.2f)\n", d.name, worstPass, d.pass_db);
        ok = false;
    }
    if (worstStop > d.stop_db) {
        std::fprintf(stderr, "rategen: %s: stop band at %.1f dB (limit %.1f)\n", d.name, worstStop, d.stop_db);
        ok = false;
    }
    std::printf("rategen: %-8s L=%-3d K=%-2d pass band within %.3f dB to %.3f fin, stop band %.1f dB from %.3f fin\n",
                d.name, d.L, d.K, std::fabs(worstPass), d.pass_to, worstStop, d.stop_from);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rategen OUT.cpp OUT_LP1.inc\n");
        return 2;
    }
    std::string lp1;
    std::string text =
        "/* Generated by tools/rategen/rategen.cpp: the playback path's rate-conversion filters, Q14\n"
        " * weights (see rate_convert.h for their layout). Do not edit. */\n"
        "#include \"player/playback/rate_convert.h\"\n\nextern \"C\" {\n";
    for (const Design& d : kDesigns) {
        std::vector<std::vector<int>> rows;
        if (!Rows(d, &rows) || !Check(d, rows)) return 1;
        if (d.symmetric) {
            // the 44.1 kHz low-pass: its weights are constants of the converter's code (each
            // product a multiply by an immediate)
            lp1 = "/* Generated by tools/rategen/rategen.cpp: the 44.1 kHz band-edge low-pass, Q14, its\n"
                  " * centre weight and then the weights 1, 2, ... samples away. Do not edit. */\n";
            for (int v : rows[0]) lp1 += std::to_string(v) + ",\n";
            continue;
        }
        const size_t count = rows.size() * rows[0].size();
        text += "extern const int16_t rateconv_" + std::string(d.name) + "[" + std::to_string(count) + "] = {\n";
        for (const auto& r : rows) {
            std::string line = "   ";
            for (int v : r) line += " " + std::to_string(v) + ",";
            text += line + "\n";
        }
        text += "};\n";
    }
    text += "}\n";
    for (int i = 1; i <= 2; i++) {
        FILE* f = std::fopen(argv[i], "w");
        if (f == nullptr || std::fputs((i == 1 ? text : lp1).c_str(), f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "rategen: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
