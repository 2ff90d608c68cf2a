// The playback path's rate converter at every rate the decoder can give, against exact signals:
// a tone's samples at the codec's rate computed in double precision (what is left after the fit
// is the converter's images, aliases and pass-band error), the exact count of codec samples that
// gives a stream its true duration whatever the split of the input into calls and of the output
// into rooms, a constant kept to the bit, and full-scale steps limited, never wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "player/playback/rate_convert.h"

namespace {

const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Every filter: each rate's for a decoder that keeps its whole band, and the 48 kHz one for a
// decoder that cut its band at rateconv_band (Layer III; at 44.1 kHz that needs no filter).
struct Filter {
    int rate, cut;
    std::string name() const { return std::to_string(rate) + " Hz" + (cut ? ", band cut" : ""); }
};
const Filter kFilters[] = {{8000, 0},  {11025, 0}, {12000, 0}, {16000, 0}, {22050, 0},
                         {24000, 0}, {32000, 0}, {44100, 0}, {48000, 0}, {48000, 1}};

// Runs the converter over `in` in calls of the given input sizes and output room (cycled).
std::vector<int16_t> Convert(const std::vector<int16_t>& in, int rate, const std::vector<int>& pieces = {1 << 20},
                             const std::vector<int>& rooms = {8192}, int cut = 0) {
    rate_converter c;
    rateconv_init(&c, (uint32_t)rate, cut);
    std::vector<int16_t> out;
    int16_t buf[8192];
    size_t at = 0, call = 0;
    while (at < in.size()) {
        const int n = std::min<int>(pieces[call % pieces.size()], (int)(in.size() - at));
        const int room = rooms[call % rooms.size()];
        call++;
        int used = 0;
        const int made = rateconv_run(&c, in.data() + at, n, buf, room, &used);
        EXPECT_LE(made, room);
        EXPECT_GE(used, 0);
        EXPECT_LE(used, n);
        EXPECT_TRUE(used == n || made == room) << "input left over with room to spare";
        out.insert(out.end(), buf, buf + made);
        at += (size_t)used;
    }
    for (;;) {
        const int room = rooms[call++ % rooms.size()];
        const int made = rateconv_finish(&c, buf, room);
        out.insert(out.end(), buf, buf + made);
        if (made < room) break;
    }
    return out;
}

size_t CodecSamples(size_t n, int rate) { return (size_t)((n * 44100ull + (uint64_t)rate - 1) / (uint64_t)rate); }

// A tone of `amp` at `hz` through the converter, held against the same tone at 11025 Hz: the
// tone's gain (dB) and phase (radians: 0 when the converter adds no delay) fitted by least squares,
// and what is left after the fit (images, aliases, rounding) in dB below the tone, away from the
// ends.
struct Tone {
    double gainDb, phase, restDb;
};
Tone Measure(int rate, double hz, double amp, int cut = 0) {
    const double fin = rate / 4.0, pi = 3.14159265358979323846;
    std::vector<int16_t> in((size_t)fin);
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)std::lround(amp * std::sin(2 * pi * hz * (double)i / fin));
    const std::vector<int16_t> out = Convert(in, rate, {1 << 20}, {8192}, cut);
    const size_t from = out.size() / 8, to = out.size() - out.size() / 8;
    double c = 0, s = 0, cc = 0, ss = 0, cs = 0;
    for (size_t k = from; k < to; k++) {
        const double a = 2 * pi * hz * (double)k / 11025.0;
        c += out[k] * std::cos(a), s += out[k] * std::sin(a);
        cc += std::cos(a) * std::cos(a), ss += std::sin(a) * std::sin(a), cs += std::sin(a) * std::cos(a);
    }
    // y = p sin + q cos
    const double det = ss * cc - cs * cs, p = (s * cc - c * cs) / det, q = (c * ss - s * cs) / det;
    double rest = 0, sig = 0;
    for (size_t k = from; k < to; k++) {
        const double a = 2 * pi * hz * (double)k / 11025.0, fit = p * std::sin(a) + q * std::cos(a);
        rest += (out[k] - fit) * (out[k] - fit);
        sig += fit * fit;
    }
    return {20 * std::log10(std::hypot(p, q) / amp), std::atan2(q, p), 10 * std::log10(rest / sig)};
}

TEST(RateConvert, ToneImagesAndAliasesAtEveryRate) {
    for (const Filter& u : kFilters) {
        SCOPED_TRACE(u.name());
        // the largest image or alias of a 440 Hz tone near full scale, with the 16-bit rounding
        const Tone t = Measure(u.rate, 440.0, 30000.0, u.cut);
        EXPECT_LE(t.restDb, -60.0);
        EXPECT_NEAR(t.phase, 0.0, 0.002) << "no delay";
    }
}

TEST(RateConvert, FlatToNineTenthsOfTheDecodersBand) {
    for (const Filter& u : kFilters) {
        // the decoder's band ends at a quarter of its output rate, the codec's at 5512.5 Hz. At
        // 48 kHz without the band cut the anti-alias filter's pass band ends at 4 kHz, and at
        // 44.1 kHz the band edge is low-passed (its own test below).
        const double flat = u.rate >= 44100 && !u.cut ? 4000.0 : 0.9 * std::min(u.rate / 8.0, 5512.5);
        for (double f = 100.0; f <= flat + 1e-9; f += (flat - 100.0) / 8) {
            SCOPED_TRACE(u.name() + ", tone at " + std::to_string(f) + " Hz");
            EXPECT_NEAR(Measure(u.rate, f, 20000.0, u.cut).gainDb, 0.0, 1.0);
        }
    }
}

TEST(RateConvert, FortyFourKilohertzBandEdgeIsLowPassed) {
    // The decoder's alias of a tone 2% above 5512.5 Hz lies at 5403 Hz: the low-pass must take
    // it down by 28 dB or more (from -12 dBc to -40 dBc).
    EXPECT_LE(Measure(44100, 5403.0, 20000.0).gainDb, -28.0);
    EXPECT_NEAR(Measure(44100, 3000.0, 20000.0).gainDb, 0.0, 0.1);
}

TEST(RateConvert, ExactLengthAnySplitAndAConstantKeptToTheBit) {
    // a loud sweep, full-scale steps between the extremes, a constant, and silence
    std::vector<int16_t> in;
    for (int i = 0; i < 3000; i++) in.push_back((int16_t)(32767.0 * std::sin(0.0005 * i * i)));
    for (int i = 0; i < 200; i++) in.push_back(i / 20 % 2 ? 32767 : -32768);
    in.insert(in.end(), 400, -12345);
    in.insert(in.end(), 100, 0);
    const struct {
        const char* name;
        std::vector<int> pieces, rooms;
    } splits[] = {
        {"one sample a call", {1}, {8}},
        {"frames into small blocks", {288, 144, 96}, {7, 4096, 1}},
    };
    for (int rate : kRates) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const std::vector<int16_t> whole = Convert(in, rate);
        ASSERT_EQ(whole.size(), CodecSamples(in.size(), rate)) << "codec samples for " << in.size() << " decoder samples";
        for (auto& sp : splits) EXPECT_TRUE(Convert(in, rate, sp.pieces, sp.rooms) == whole) << sp.name;
        // the middle of the constant: the rows sum to exactly 1
        const size_t mid = CodecSamples(3200 + 200, rate);
        EXPECT_EQ(whole[mid], -12345);
        // full-scale steps: the overshoot is limited, never wrapped to the other sign
        for (size_t k = CodecSamples(3000, rate); k < CodecSamples(3200, rate); k++) {
            const size_t i = (size_t)((uint64_t)k * (uint64_t)rate / 44100);
            if (i % 20 < 5 || i % 20 >= 15) continue; // near a step
            EXPECT_EQ(whole[k] > 0, in[i] > 0) << k;
        }
        EXPECT_EQ(whole.back(), 0) << "silence stays silent";
    }
}

// The converter's output to the bit, as a digest of every rate's output for one input made in
// integer arithmetic (loud noise and full-scale steps): the same on the host and on the PowerPC
// (the target build runs this test under qemu-ppc), so the camera plays what camsim plays.
TEST(RateConvert, SameToTheBitOnEveryProcessor) {
    std::vector<int16_t> in;
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; i++) {
        seed = seed * 1664525u + 1013904223u;
        in.push_back(i % 700 < 40 ? (i / 20 % 2 ? 32767 : -32768) : (int16_t)(seed >> 16));
    }
    uint32_t digest = 2166136261u;
    for (const Filter& u : kFilters)
        for (int16_t v : Convert(in, u.rate, {288, 144}, {4096, 333}, u.cut)) {
            digest = (digest ^ (uint16_t)v) * 16777619u;
        }
    // (a new filter design in tools/rategen gives a new digest)
    EXPECT_EQ(digest, 0x22e52b15u) << std::hex << digest;
}

TEST(RateConvert, EveryRateIsConvertedAndUnknownRatesPassThrough) {
    rate_converter c;
    for (int rate : kRates) {
        rateconv_init(&c, (uint32_t)rate, 0);
        EXPECT_EQ(rateconv_active(&c), 1) << rate;
    }
    rateconv_init(&c, 0, 0);
    EXPECT_EQ(rateconv_active(&c), 0);
    // a 44.1 kHz stream whose band the decoder cut is already what the codec plays
    rateconv_init(&c, 44100, 1);
    EXPECT_EQ(rateconv_active(&c), 0);
    EXPECT_EQ(rateconv_band(44100), rateconv_band(48000));
    EXPECT_EQ(rateconv_band(22050), 0) << "below the codec's band the converter keeps the decoder's";
    rateconv_init(&c, 22050, 0);
    int16_t out[4];
    EXPECT_EQ(rateconv_finish(&c, out, 4), 0) << "a stream without samples gives none";
}

} // namespace
