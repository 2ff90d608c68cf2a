// The playback path's rate converter against a double-precision linear interpolation: every rate
// the decoder can give, full-scale steps (the largest differences the integer form must hold), any
// split of the input into calls and any limit on the room for output, and the exact count of
// codec samples that gives a stream its true duration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/playback/rate_convert.h"

namespace {

// Codec sample k lies at input position k * rate / 44100; past the last input sample it holds it.
std::vector<double> Reference(const std::vector<int16_t>& in, int rate) {
    const size_t count = (size_t)((in.size() * 44100ull + (uint64_t)rate - 1) / (uint64_t)rate);
    std::vector<double> out(count);
    for (size_t k = 0; k < count; k++) {
        const uint64_t num = (uint64_t)k * (uint64_t)rate; // position times 44100
        const size_t p = (size_t)(num / 44100);
        const double f = (double)(num % 44100) / 44100.0;
        const double a = in[p], b = p + 1 < in.size() ? in[p + 1] : in[p];
        out[k] = a + (b - a) * f;
    }
    return out;
}

// Runs the converter over `in` in calls of the given input sizes and output room (cycled).
std::vector<int16_t> Convert(const std::vector<int16_t>& in, int rate, const std::vector<int>& pieces,
                             const std::vector<int>& rooms) {
    rate_converter c;
    rateconv_init(&c, (uint32_t)rate);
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

TEST(RateConvert, MatchesLinearInterpolationAtEveryRate) {
    // a loud sweep, full-scale steps between the extremes, and silence
    std::vector<int16_t> in;
    for (int i = 0; i < 3000; i++) in.push_back((int16_t)(32767.0 * std::sin(0.0005 * i * i)));
    for (int i = 0; i < 200; i++) in.push_back(i & 1 ? 32767 : -32768);
    in.insert(in.end(), 100, 0);
    const struct {
        const char* name;
        std::vector<int> pieces, rooms;
    } splits[] = {
        {"one call", {1 << 20}, {1 << 13}},
        {"one sample a call", {1}, {8}},
        {"frames into small blocks", {288, 144, 96}, {7, 4096, 1}},
    };
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000}) {
        const std::vector<double> want = Reference(in, rate);
        for (auto& sp : splits) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + sp.name);
            // a room of 8192 at most: the test's buffer
            std::vector<int> rooms;
            for (int r : sp.rooms) rooms.push_back(std::min(r, 8192));
            const std::vector<int16_t> got = Convert(in, rate, sp.pieces, rooms);
            ASSERT_EQ(got.size(), want.size()) << "codec samples for " << in.size() << " decoder samples";
            double worst = 0;
            for (size_t k = 0; k < got.size(); k++) worst = std::max(worst, std::fabs(got[k] - want[k]));
            // Q15 weights and a rounding down: within 3 of the exact value even across full-scale steps
            EXPECT_LE(worst, 3.0);
            EXPECT_EQ(got[0], in[0]) << "the first codec sample is the first decoder sample";
        }
    }
}

TEST(RateConvert, FortyFourKilohertzAndUnknownRatesPassThrough) {
    rate_converter c;
    for (uint32_t rate : {44100u, 0u}) {
        rateconv_init(&c, rate);
        EXPECT_EQ(rateconv_active(&c), 0) << rate;
    }
    rateconv_init(&c, 22050);
    EXPECT_EQ(rateconv_active(&c), 1);
    int16_t out[4];
    EXPECT_EQ(rateconv_finish(&c, out, 4), 0) << "a stream without samples gives none";
}

} // namespace
