/* The synthesis: the quarter-rate path against the standard's synthesis procedure computed here in
 * double precision, the full-size family, conversion and limiting, the ring, channel mixing, and
 * the fixed-point path against the float path. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/decoder/cdct.h"
#include "player/decoder/csbt.h"
#include "player/decoder/csbtL3.h"
#include "player/decoder/csbtb.h"
#include "player/decoder/cup.h"
#include "player/decoder/cwinm.h"
#include "player/decoder/fixed_t.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/mp3dec.h"
#include "tests/support/levels.h"
#if defined(DECODER_HOST_PATHS)
#include "player/decoder/host/synth_sse2.h"
#endif
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

const double kPi = 3.14159265358979323846;

/* The synthesis window D of the standard, read from the shared table of the standard's values. */
bool load_window(std::vector<double>* d)
{
    FILE* f = fopen((std::string(testkit::tables_dir()) + "/synthesis_window.txt").c_str(), "r");
    if (!f) {
        return false;
    }
    d->assign(512, 0.0);
    char line[256];
    int count = 0;
    while (fgets(line, sizeof line, f)) {
        int i;
        long v;
        if (line[0] != '#' && sscanf(line, "%d %ld", &i, &v) == 2 && i >= 0 && i < 512) {
            (*d)[(size_t)i] = v / 65536.0;
            count++;
        }
    }
    fclose(f);
    return count == 512;
}

/* The standard's synthesis procedure (matrixing into V, U from V, window, sum), double precision. */
struct StandardSynthesis {
    std::vector<double> v = std::vector<double>(1024, 0.0);
    const std::vector<double>& d;
    explicit StandardSynthesis(const std::vector<double>& window) : d(window) {}
    void block(const double s[32], double out[32])
    {
        for (int i = 1023; i >= 64; i--) {
            v[(size_t)i] = v[(size_t)(i - 64)];
        }
        for (int i = 0; i < 64; i++) {
            double acc = 0.0;
            for (int k = 0; k < 32; k++) {
                acc += std::cos((16 + i) * (2 * k + 1) * kPi / 64.0) * s[k];
            }
            v[(size_t)i] = acc;
        }
        for (int j = 0; j < 32; j++) {
            double acc = 0.0;
            for (int i = 0; i < 8; i++) {
                acc += v[(size_t)(128 * i + j)] * d[(size_t)(64 * i + j)];
                acc += v[(size_t)(128 * i + 96 + j)] * d[(size_t)(64 * i + 32 + j)];
            }
            out[j] = acc;
        }
    }
};

std::vector<float> random_rows(int rows, int width, int used, float amp, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    std::vector<float> r((size_t)rows * width, 0.0f);
    for (int i = 0; i < rows; i++) {
        for (int k = 0; k < used; k++) {
            r[(size_t)(i * width + k)] = u(gen);
        }
    }
    return r;
}

/* The Layer I/II synthesis on rows given in PCM units: each value in the rows' fixed-point format
 * (value x 2^L12_FRACTION, rounded) in the words that the routine reads. */
void l12_synthesis(SBT_FUNCTION fn, const std::vector<float>& rows, short* pcm, int n)
{
    std::vector<int> fixed(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        fixed[i] = (int)std::lround(rows[i] * (double)(1 << L12_FRACTION));
    }
    fn(reinterpret_cast<float*>(fixed.data()), pcm, n);
}

/* Layer III's synthesis takes Q24.8 int rows (the hybrid filter bank's output) through sbt's float
 * pointer: float rows as the filter bank would hand them over (fdct8fx's conversion). */
std::vector<int> l3_rows(const float* rows, size_t n)
{
    std::vector<int> q(n);
    for (size_t i = 0; i < n; i++) {
        q[i] = fx_data_from_float(rows[i]);
    }
    return q;
}
float* as_rows(std::vector<int>& q)
{
    return reinterpret_cast<float*>(q.data());
}

TEST(Synthesis, Tables)
{
    sbt_init();
    EXPECT_EQ(wincoef[0], 0.0f);
    EXPECT_NEAR(wincoef[1], 0.000442505, 1e-9);
    EXPECT_NEAR(wincoef[8], -1.144989014, 1e-9);
    EXPECT_NEAR(wincoef[16], 0.000015259, 1e-9);
    EXPECT_NEAR(wincoef[256], -0.001586914, 1e-9);
    EXPECT_NEAR(wincoef[259], -0.976852417, 1e-9);
    EXPECT_NEAR(wincoef[263], 0.000076294, 1e-9);
    EXPECT_EQ(wincoeffx[8], -75038);
    const int fx[7] = {33409, 39409, 58980, 167963, 35467, 85626, 46340};
    const double fl[7] = {0.50980, 0.60134, 0.89998, 2.56292, 0.54120, 1.30656, 0.70711};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(coef32fx[24 + i], fx[i]) << i;
        EXPECT_NEAR(coef32[24 + i], fl[i], 1e-5) << i;
    }
    EXPECT_NEAR(coef32[0], 0.5 / std::cos(kPi / 64), 1e-6);
    /* the whole window the build made, against the standard's values in the shared tables */
    std::vector<double> d;
    if (!load_window(&d)) {
        GTEST_SKIP() << "the whole window against the standard's values: " << testkit::tables_missing();
    }
    for (int j = 0; j < 16; j++) {
        for (int k = 0; k < 16; k++) {
            ASSERT_EQ((double)wincoef[16 * j + k], -d[j + 32 * k]) << j << " " << k;
        }
    }
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ((double)wincoef[256 + i], d[48 + 64 * i]) << i;
    }
}

/* The table generator refuses window lists that are not the standard's window (the build then
 * fails): a missing or repeated index, a value that is no integer, a broken symmetry. */
TEST(Synthesis, GeneratorRefusesBrokenWindows)
{
    std::vector<std::string> lines;
    {
        FILE* f = fopen(SOURCE_DIR "/tools/tablegen/synthesis_window.txt", "r");
        ASSERT_NE(f, nullptr);
        char line[256];
        while (fgets(line, sizeof line, f)) {
            if (line[0] != '#') lines.push_back(line);
        }
        fclose(f);
    }
    ASSERT_EQ(lines.size(), 512u);
    struct Case {
        const char* name;
        int line;          /* the line changed (0-based among the values), -1 for none */
        const char* text;  /* its new text; nullptr drops it */
        bool ok;
    };
    const Case cases[] = {
        {"the repository's", -1, nullptr, true},
        {"missing index", 100, nullptr, false},
        {"repeated index", 101, "100 -5\n", false},
        {"not an integer", 5, "5 -1.5\n", false},
        {"broken symmetry", 3, "3 7\n", false},
    };
    const std::string gen = std::string(BINARY_DIR) + "/tools/tablegen";
    testkit::TempDir dir("tablegen");
    for (const Case& c : cases) {
        const std::string in = dir.file("window.txt"), out = dir.file("window.cpp");
        {
            FILE* f = fopen(in.c_str(), "w");
            ASSERT_NE(f, nullptr);
            for (int i = 0; i < 512; i++) {
                if (i != c.line) fputs(lines[i].c_str(), f);
                else if (c.text) fputs(c.text, f);
            }
            fclose(f);
        }
        std::remove(out.c_str());
        const int rc = testkit::run({gen, "window", in, out});
        EXPECT_EQ(rc == 0, c.ok) << c.name;
        FILE* made = fopen(out.c_str(), "r");
        EXPECT_EQ(made != nullptr, c.ok) << c.name;
        if (made) fclose(made);
    }
}

TEST(Synthesis, TransformsAreTheDct)
{
    sbt_init();
    std::vector<float> x = random_rows(1, 64, 64, 1000.0f, 7);
    struct Case {
        const char* name;
        void (*fn)(float*, float*);
        int n;
        int stride; /* 1 plain, 2 one channel of pairs, 0 mean of pairs */
    };
    const Case cases[] = {{"fdct32", fdct32, 32, 1}, {"fdct32_dual", fdct32_dual, 32, 2},
                          {"fdct32_dual_mono", fdct32_dual_mono, 32, 0}, {"fdct16", fdct16, 16, 1},
                          {"fdct16_dual", fdct16_dual, 16, 2}, {"fdct16_dual_mono", fdct16_dual_mono, 16, 0},
                          {"fdct8", fdct8, 8, 1}, {"fdct8_dual", fdct8_dual, 8, 2},
                          {"fdct8_dual_mono", fdct8_dual_mono, 8, 0}};
    for (const Case& c : cases) {
        float out[32];
        c.fn(x.data(), out);
        for (int k = 0; k < c.n; k++) {
            double ref = 0.0;
            for (int m = 0; m < c.n; m++) {
                if (c.n == 16 && m == 15) {
                    continue; /* subband 15 is taken as 0 */
                }
                double xm = c.stride == 1 ? x[(size_t)m]
                          : c.stride == 2 ? x[(size_t)(2 * m)]
                                          : 0.5 * (x[(size_t)(2 * m)] + x[(size_t)(2 * m + 1)]);
                ref += xm * std::cos(kPi * (2 * m + 1) * k / (2.0 * c.n));
            }
            EXPECT_NEAR(out[k], ref, 0.05) << c.name << " k=" << k;
        }
    }
}

/* Output n of the quarter-rate path is sample 4n of the standard's synthesis, negated, with
 * subbands 8-31 cleared, rounded to nearest; the full-size members reproduce every sample,
 * negated. Also at the largest magnitude that Layer I/II dequantisation gives (4/3 x 65536 in
 * every subband, random signs), where the transform's values reach several times full scale:
 * limited, not wrapped. */
TEST(Synthesis, MatchesTheStandardSynthesis)
{
    std::vector<double> d;
    if (!load_window(&d)) {
        GTEST_SKIP() << "the standard's window table is not available (" << testkit::tables_missing() << ")";
    }
    const int blocks = 40;
    for (float amp : {4000.0f, 87381.0f}) {
        std::vector<float> rows = random_rows(blocks, 64, 8, amp, 11);
        if (amp > 40000.0f) {
            for (float& v : rows) {
                v = v > 0 ? amp : v < 0 ? -amp : 0.0f;
            }
        }
        sbt_init();
        std::vector<short> quarter((size_t)blocks * 8);
        l12_synthesis(sbt_layer1and2_mono, rows, quarter.data(), blocks);
        StandardSynthesis ref(d);
        int limited = 0;
        for (int b = 0; b < blocks; b++) {
            double s[32] = {0}, out[32];
            for (int k = 0; k < 8; k++) {
                s[k] = rows[(size_t)(64 * b + k)];
            }
            ref.block(s, out);
            for (int n = 0; n < 8; n++) {
                const double want = std::max(-32768.0, std::min(32767.0, std::floor(-out[4 * n] + 0.5)));
                limited += want == -32768.0 || want == 32767.0;
                EXPECT_NEAR(quarter[(size_t)(8 * b + n)], want, 1.0) << amp << " block " << b << " n " << n;
                EXPECT_NEAR(quarter[(size_t)(8 * b + n)], -out[4 * n], amp > 40000.0f ? 1e9 : 0.51);
            }
        }
        EXPECT_EQ(limited > 0, amp > 40000.0f);
    }

    std::vector<float> full_rows = random_rows(blocks, 32, 32, 1500.0f, 12);
    std::vector<float> ring(512, 0.0f);
    std::vector<short> full((size_t)blocks * 32);
    int pos = 0;
    for (int b = 0; b < blocks; b++) {
        fdct32(full_rows.data() + 32 * b, ring.data() + pos);
        window(ring.data(), pos, full.data() + 32 * b);
        pos = (pos - 32) & 511; /* one block of 32 values per step, 16 blocks in the ring */
    }

    StandardSynthesis full_ref(d);
    for (int b = 0; b < blocks; b++) {
        double s[32] = {0}, out[32];
        for (int k = 0; k < 32; k++) {
            s[k] = full_rows[(size_t)(32 * b + k)];
        }
        full_ref.block(s, out);
        for (int j = 0; j < 32; j++) {
            double want = std::max(-32768.0, std::min(32767.0, -out[j]));
            EXPECT_NEAR(full[(size_t)(32 * b + j)], want, 1.01) << "block " << b << " j " << j;
        }
    }
}

TEST(Synthesis, ConversionAndLimiting)
{
    EXPECT_EQ(pcm_limit(40000.0f), 32767);
    EXPECT_EQ(pcm_limit(32767.9f), 32767);
    EXPECT_EQ(pcm_limit(-32768.9f), -32768);
    EXPECT_EQ(pcm_limit(-40000.0f), -32768);
    EXPECT_EQ(pcm_limit(-0.0000153f), 0);
    EXPECT_EQ(pcm_limit(-1.9f), -1);
    EXPECT_EQ(pcm_limit(1e30f), 32767);
    EXPECT_EQ(pcm_limit(std::nanf("")), -32768);

    /* Overload: at the largest dequantised magnitude the output limits, never wraps. */
    for (float level : {87381.0f, -87381.0f}) {
        std::vector<float> rows(64 * 20, 0.0f);
        for (int r = 0; r < 20; r++) {
            rows[(size_t)(64 * r)] = level;
        }
        std::vector<short> a(160);
        sbt_init();
        l12_synthesis(sbt_layer1and2_mono, rows, a.data(), 20);
        EXPECT_EQ(a[159], level > 0 ? -32768 : 32767); /* the synthesis inverts the sign */
    }
}

/* A window sum beyond full scale (two products of about 20037 and 17161, summing to about 37198)
 * is limited like the float path's, not wrapped into a sample of the opposite sign. */
TEST(FixedPoint, WindowSumLimitsInsteadOfWrapping)
{
    sbt_init();
    for (int sign : {1, -1}) {
        std::vector<int> ringx(128, 0);
        std::vector<float> ringf(128, 0.0f);
        ringf[68] = -17500.0f * sign; /* meets wincoef[8] = -1.145 in sample 0 */
        ringf[76] = 30000.0f * sign;  /* meets -wincoef[9] = +0.572 in sample 0 */
        ringx[68] = fx_data_from_float(ringf[68]);
        ringx[76] = fx_data_from_float(ringf[76]);
        short fx[8], fl[8];
        window8_fx(ringx.data(), 0, fx);
        window8(ringf.data(), 0, fl);
        EXPECT_EQ(fl[0], sign > 0 ? 32767 : -32768);
        EXPECT_EQ(fx[0], fl[0]);
    }
}

TEST(Synthesis, RingPositionBlocksAndChannels)
{
    std::vector<float> rows = random_rows(36, 64, 64, 3000.0f, 3);
    sbt_init();
    std::vector<short> pcm(300, 0x5A5A);
    l12_synthesis(sbt_layer1and2_mono, rows, pcm.data(), 0);
    EXPECT_EQ(vbuf_pos, 0);
    EXPECT_EQ(pcm[0], 0x5A5A);
    l12_synthesis(sbt_layer1and2_mono, rows, pcm.data(), 5);
    EXPECT_EQ(vbuf_pos, (-40) & 127);
    EXPECT_EQ(pcm[40], 0x5A5A);

    /* An impulse block changes its own output and that of the next 15 blocks only. */
    std::vector<float> imp(64 * 20, 0.0f);
    for (int k = 0; k < 8; k++) {
        imp[(size_t)k] = 1000.0f * (k + 1);
    }
    sbt_init();
    std::vector<short> out(160);
    l12_synthesis(sbt_layer1and2_mono, imp, out.data(), 20);
    bool any15 = false;
    for (int i = 0; i < 160; i++) {
        if (i >= 128) {
            EXPECT_EQ(out[(size_t)i], 0) << i;
        }
        if (i >= 120 && i < 128 && out[(size_t)i] != 0) {
            any15 = true;
        }
    }
    EXPECT_TRUE(any15);

    /* Elements 8-63 of a mono row do not matter; two equal channels equal one channel; a channel
     * and its negation give silence; elements 16-63 of a two-channel row do not matter. */
    std::vector<float> mono = random_rows(12, 64, 8, 3000.0f, 5), noisy = mono, stereo(64 * 12, 0.0f),
                       anti(64 * 12, 0.0f);
    for (int r = 0; r < 12; r++) {
        for (int k = 8; k < 64; k++) {
            noisy[(size_t)(64 * r + k)] = 12345.0f;
        }
        for (int k = 0; k < 8; k++) {
            float v = mono[(size_t)(64 * r + k)];
            stereo[(size_t)(64 * r + 2 * k)] = stereo[(size_t)(64 * r + 2 * k + 1)] = v;
            anti[(size_t)(64 * r + 2 * k)] = v;
            anti[(size_t)(64 * r + 2 * k + 1)] = -v;
        }
        for (int k = 16; k < 64; k++) {
            stereo[(size_t)(64 * r + k)] = -999.0f;
            anti[(size_t)(64 * r + k)] = 777.0f;
        }
    }
    std::vector<short> p1(96), p2(96), p3(96), p4(96);
    sbt_init();
    l12_synthesis(sbt_layer1and2_mono, mono, p1.data(), 12);
    sbt_init();
    l12_synthesis(sbt_layer1and2_mono, noisy, p2.data(), 12);
    sbt_init();
    l12_synthesis(sbt_layer1and2_stereo, stereo, p3.data(), 12);
    sbt_init();
    l12_synthesis(sbt_layer1and2_stereo, anti, p4.data(), 12);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1, p3);
    EXPECT_EQ(p4, std::vector<short>(96, 0));

    /* A second stream gives what it gives when decoded first. */
    sbt_init();
    l12_synthesis(sbt_layer1and2_mono, mono, p2.data(), 12);
    EXPECT_EQ(p1, p2);
}

/* The host's vector levels give the Layers I/II synthesis's samples, ring and position: calls of
 * 36, 12 and odd row counts (fewer than 8 among them) from two start positions, one or two
 * channels, on decoder-sized values, on any 32-bit values (every sum and product wraps as in the
 * camera's code) and on the largest values of either sign. */
TEST(Synthesis, Layer12VectorLevelsGiveTheCamerasSamples)
{
    std::string missing;
    const std::vector<int> levels = testkit::vector_levels(&missing);
    const int calls[] = {36, 36, 12, 5, 20, 44, 8, 9, 0, 37};
    const int rows = 207; /* the calls' rows */
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> decoder_sized(-(1 << 27), 1 << 27);
    std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
    struct Case {
        const char* what;
        std::vector<int> rows;
    };
    std::vector<Case> cases = {{"decoder-sized", {}}, {"any 32-bit", {}}, {"largest, alternating", {}}};
    for (int i = 0; i < 64 * rows; i++) {
        cases[0].rows.push_back(decoder_sized(gen));
        cases[1].rows.push_back(any(gen));
        cases[2].rows.push_back((i / 64) % 2 ? INT32_MIN : INT32_MAX);
    }
    auto run = [&](SBT_FUNCTION fn, std::vector<int> in, int start, std::vector<short>* pcm) {
        sbt_init();
        vbuf_pos = start;
        pcm->assign((size_t)8 * rows, 0);
        int r = 0;
        for (int n : calls) {
            fn(reinterpret_cast<float*>(in.data() + 64 * r), pcm->data() + 8 * r, n);
            r += n;
        }
        return vbuf_pos;
    };
    for (SBT_FUNCTION fn : {sbt_layer1and2_mono, sbt_layer1and2_stereo}) {
        for (const Case& c : cases) {
            for (int start : {0, 13}) {
                std::vector<short> want, got;
                int want_pos;
                {
                    testkit::AtLevel plain(host_simd::kPlain);
                    want_pos = run(fn, c.rows, start, &want);
                }
                for (int level : levels) {
                    testkit::AtLevel at(level);
                    const int pos = run(fn, c.rows, start, &got);
                    const std::string what = std::string(at.name()) + ", " + c.what + ", start " +
                                             std::to_string(start) + (fn == sbt_layer1and2_mono ? ", mono" : ", stereo");
                    EXPECT_EQ(got, want) << what;
                    EXPECT_EQ(pos, want_pos) << what;
                }
            }
        }
    }
    sbt_init();
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(FixedPoint, FixedMul)
{
    EXPECT_EQ(FixedMul(65536, 65536), 65536);
    EXPECT_EQ(FixedMul(-1, 1), -1);
    EXPECT_EQ(FixedMul(1, 1), 0);
    EXPECT_EQ(FixedMul(-65536, 32768), -32768);
    EXPECT_EQ(FixedMul(1 << 30, 1 << 30), 0);
    EXPECT_EQ(FixedMul(3 * 65536, -(65536 / 2)), -3 * 32768);
    EXPECT_EQ(fx_add(0x7FFFFFFF, 1), (int)0x80000000); /* wraps, defined */
    EXPECT_EQ(fx_sub((int)0x80000000, 1), 0x7FFFFFFF);
    EXPECT_EQ(fx_from_float(0.00001f), 0);
    EXPECT_EQ(fx_from_float(-0.00001f), 0);
    EXPECT_EQ(fx_from_float(1e20f), 0x7FFFFFFF);
    EXPECT_EQ(fx_from_float(-1e20f), (int)0x80000000);
    EXPECT_EQ(fx_from_float(std::nanf("")), 0);
}

#if defined(DECODER_HOST_PATHS)
/* The host's SSE2 window forms FixedMul's floor(w v / 2^16) from 16-bit halves of w and v: lane
 * by lane against fx_mul, two products a lane (the second added or subtracted), over the
 * extremes of the coefficients (the window's |w| <= 75038, halves of +-2^15 either way, up to
 * the form's 2^30) and of the values (the 32-bit window's bound of 2^30, up to where the halves
 * end at 2^31 - 2^15), signs and zeros; and two rows whose floor terms are summed in halves first
 * (no coefficient's low half -2^15), at the floor terms' extremes. */
TEST(FixedPoint, SplitProductsMatchFixedMul)
{
    const std::vector<int> ws = {0, 1, -1, 29, -213, 32767, -32767, 32768, -32768, 32769, -32769, 37489, -37489,
                                 65535, -65535, 65536, -65536, 75038, -75038, 98304, -98304, (1 << 30) - 1,
                                 -(1 << 30) + 1, 1 << 30, -(1 << 30), 0x3FFF8000, -0x3FFF8000};
    const std::vector<int> vs = {0, 1, -1, 255, 32767, -32767, 32768, -32768, 32769, -32769, 65535, 65536, -65536,
                                 0x12345678, -0x12345678, (1 << 30) - 1, -(1 << 30), 1 << 30, INT32_MAX - 32768,
                                 INT32_MIN};
    using synth_sse2::SplitRow;
    auto row = [](int wx, int wy, bool sub) {
        SplitRow r;
        for (int n = 0; n < 4; n++) {
            synth_sse2::split_row_set(r, n, 0, wx, false);
            synth_sse2::split_row_set(r, n, 1, wy, sub);
        }
        return r;
    };
    auto want = [](int wx, int x, int wy, int y, bool sub) {
        const unsigned a = (unsigned)fx_mul(wx, x), b = (unsigned)fx_mul(wy, y);
        return (int)(sub ? a - b : a + b);
    };
    /* values x[k], y[k] in lane k: four pairs at a time out of every pair of vs */
    std::vector<int> xs, ys;
    for (int x : vs) {
        for (int y : vs) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    auto halves = [&](size_t at, __m128i* lo, __m128i* hi) {
        synth_sse2::split_pair(_mm_loadu_si128((const __m128i*)&xs[at]), _mm_loadu_si128((const __m128i*)&ys[at]),
                               lo, hi);
    };
    int failures = 0;
    for (bool sub : {false, true}) {
        for (int wx : ws) {
            for (int wy : ws) {
                const SplitRow r = row(wx, wy, sub);
                for (size_t at = 0; at + 4 <= xs.size() && failures < 10; at += 4) {
                    __m128i lo, hi;
                    halves(at, &lo, &hi);
                    alignas(16) int got[4];
                    _mm_store_si128((__m128i*)got, synth_sse2::split_products(lo, hi, r));
                    for (int k = 0; k < 4; k++) {
                        const int x = xs[at + k], y = ys[at + k];
                        if (got[k] != want(wx, x, wy, y, sub)) {
                            ADD_FAILURE() << "w " << wx << ", " << wy << (sub ? " (sub)" : "") << " v " << x << ", " << y
                                          << ": " << got[k] << ", want " << want(wx, x, wy, y, sub);
                            failures++;
                        }
                    }
                }
            }
        }
    }
    /* two rows, the second's values the first's a pair on; their floor terms reach -2^14 twice
     * (wl = 2^15 - 1, vl = -2^15) and 2^14 - 1 twice */
    std::vector<int> ws2;
    for (int w : ws) {
        if ((w & 0xFFFF) != 0x8000) {
            ws2.push_back(w);
        }
    }
    for (bool sub : {false, true}) {
        for (int wx : ws2) {
            for (int wy : ws2) {
                const SplitRow r0 = row(wx, wy, sub), r1 = row(wy, wx, sub);
                for (size_t at = 0; at + 8 <= xs.size() && failures < 10; at += 4) {
                    __m128i lo0, hi0, lo1, hi1;
                    halves(at, &lo0, &hi0);
                    halves(at + 4, &lo1, &hi1);
                    __m128i acc = synth_sse2::split_low2(lo0, hi0, r0, lo1, hi1, r1), high = _mm_setzero_si128();
                    synth_sse2::split_high(lo0, hi0, r0, &acc, &high);
                    synth_sse2::split_high(lo1, hi1, r1, &acc, &high);
                    alignas(16) int got[4];
                    _mm_store_si128((__m128i*)got, _mm_add_epi32(acc, _mm_slli_epi32(high, 16)));
                    for (int k = 0; k < 4; k++) {
                        const size_t i = at + k, j = at + 4 + k;
                        const int w = (int)((unsigned)want(wx, xs[i], wy, ys[i], sub) + (unsigned)want(wy, xs[j], wx, ys[j], sub));
                        if (got[k] != w) {
                            ADD_FAILURE() << "two rows, w " << wx << ", " << wy << (sub ? " (sub)" : "") << " v " << xs[i]
                                          << ", " << ys[i] << " and " << xs[j] << ", " << ys[j] << ": " << got[k]
                                          << ", want " << w;
                            failures++;
                        }
                    }
                }
            }
        }
    }
}
#endif

TEST(FixedPoint, WindowFloorAndBlocks)
{
    sbt_init();
    std::vector<int> ring(128, 0);
    ring[8] = 1; /* one product FixedMul(-104, 1) = -1: a sum of -1/256 */
    short pcm[8];
    window8_fx(ring.data(), 0, pcm);
    const short want[8] = {0, 0, 0, 0, -1, 0, 0, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pcm[i], want[i]) << i;
    }

    /* One call: 144 samples, 18 blocks, the position from 0 to 112; the two entries agree. */
    std::vector<float> rows = random_rows(18, 32, 32, 2000.0f, 9);
    std::vector<short> a(145, 0x1234), b(145, 0x1234);
    std::vector<int> q = l3_rows(rows.data(), rows.size());
    sbt_init();
    sbt_layer3_mono(as_rows(q), a.data(), 0);
    EXPECT_EQ(vbuf_pos, 112);
    sbt_init();
    sbt_layer3_stereo(as_rows(q), b.data(), 0);
    EXPECT_EQ(a[144], 0x1234);
    EXPECT_EQ(a, b);
}

/* The fixed-point path against the float path on the same rows: the precision losses (inputs
 * truncated to 2^-8, coefficients to 2^-16, products floored) stay within a couple of units. */
TEST(FixedPoint, AgreesWithTheStandardSynthesis)
{
    /* Moderate rows; loud ones (values up to 40000 in each subband, whose transform values reach
     * several times full scale, as a 0 dBFS tone does in one subband); rows far beyond full scale
     * (both paths limit every sample); and rows of full-scale subbands whose signs give the
     * transform's largest inner value (9.15 times the input) in turn. */
    const int granules = 6;
    struct Case {
        const char* name;
        std::vector<float> rows;
        int tolerance; /* the truncated transform coefficients (relative error up to 3e-5) show at
                          high levels; a wrap would differ by tens of thousands */
    };
    std::vector<float> worst_signs(576 * granules, 0.0f);
    const int signs[8] = {1, 1, -1, -1, 1, 1, -1, -1};
    for (int r = 0; r < 18 * granules; r++) {
        for (int k = 0; k < 8; k++) {
            worst_signs[(size_t)(32 * r + k)] = 32767.0f * (float)(signs[k] * ((r & 1) ? -1 : 1) * (k < 4 ? 1 : -1));
        }
    }
    const Case cases[] = {{"moderate", random_rows(18 * granules, 32, 32, 6000.0f, 21), 2},
                          {"loud", random_rows(18 * granules, 32, 8, 40000.0f, 22), 8},
                          {"far beyond", random_rows(18 * granules, 32, 8, 250000.0f, 23), 64},
                          {"sign pattern", worst_signs, 8}};
    std::vector<double> d;
    if (!load_window(&d)) {
        GTEST_SKIP() << "the standard's window table is not available (" << testkit::tables_missing() << ")";
    }
    for (const Case& c : cases) {
        /* the reference: the standard's synthesis in double precision (subbands 8-31 cleared),
         * sample 4n negated, floored as the fixed-point window floors, limited to 16 bits */
        std::vector<double> fl((size_t)144 * granules);
        StandardSynthesis ref(d);
        for (int r = 0; r < 18 * granules; r++) {
            double s[32] = {0}, out[32];
            for (int k = 0; k < 8; k++) {
                s[k] = c.rows[(size_t)(32 * r + k)];
            }
            ref.block(s, out);
            for (int n = 0; n < 8; n++) {
                fl[(size_t)(8 * r + n)] = std::max(-32768.0, std::min(32767.0, std::floor(-out[4 * n])));
            }
        }
        std::vector<int> l3 = l3_rows(c.rows.data(), c.rows.size());
        std::vector<short> fx((size_t)144 * granules);
        sbt_init();
        for (int g = 0; g < granules; g++) {
            sbt_layer3_mono(reinterpret_cast<float*>(l3.data() + 576 * g), fx.data() + 144 * g, 0);
        }
        int worst = 0;
        for (size_t i = 0; i < fx.size(); i++) {
            worst = std::max(worst, (int)std::fabs(fx[i] - fl[i]));
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
        printf("  %-12s largest difference %d\n", c.name, worst);
    }

    /* The 16-point members likewise. */
    std::vector<float> x = random_rows(1, 16, 16, 3000.0f, 4);
    int c[16];
    float cf[16];
    fdct16fx(x.data(), c);
    fdct16(x.data(), cf);
    for (int k = 0; k < 16; k++) {
        EXPECT_NEAR(c[k] / 256.0, cf[k], 1.0) << k; /* truncated coefficients, inputs up to 3000 */
    }
    std::vector<float> ringf = random_rows(1, 256, 256, 1000.0f, 8);
    std::vector<int> ringx(256);
    for (int i = 0; i < 256; i++) {
        ringx[(size_t)i] = fx_data_from_float(ringf[(size_t)i]);
    }
    short a[16], b[16];
    window16(ringf.data(), 32, a);
    window16fx(ringx.data(), 32, b);
    for (int j = 0; j < 16; j++) {
        EXPECT_NEAR(a[j], b[j], 1) << j;
    }
}

TEST(Synthesis, EightBitWindows)
{
    std::vector<float> ring = random_rows(1, 512, 512, 20000.0f, 6);
    short s[32];
    unsigned char b[64];
    window(ring.data(), 64, s);
    windowB_dual(ring.data(), 64, b);
    for (int j = 0; j < 32; j++) {
        EXPECT_EQ(b[2 * j], (unsigned char)(((s[j] >> 8) ^ 0x80) & 0xFF)) << j;
    }
    window8(ring.data(), 16, s);
    windowB8(ring.data(), 16, b);
    for (int j = 0; j < 8; j++) {
        EXPECT_EQ(b[j], (unsigned char)(((s[j] >> 8) ^ 0x80) & 0xFF)) << j;
    }
}

} /* namespace */

/* The two forms of each conversion, to Q16.16 and to Q24.8 (float arithmetic on the host, the
 * float's bits on the camera), give the same int: the edges of the range, zeros, subnormals, infinities, NaNs, and a sweep
 * through the bit patterns of all exponents. */
TEST(FixedPoint, ConversionFromTheBitsMatchesTheArithmetic)
{
    auto from_bits = [](unsigned u) {
        float x;
        memcpy(&x, &u, sizeof x);
        return x;
    };
    std::vector<float> edge = {0.0f, -0.0f, 1.0f / 65536, -1.0f / 65536, 0.99999f / 65536,
                               0.00001f, -0.00001f, 1.5f, -1.5f, 32767.99998f, -32768.0f,
                               32768.0f, -32768.00001f, 40000.0f, -40000.0f, 1e30f, -1e30f};
    for (unsigned u : {0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                       0xFFC00001u, 0x7F800001u, 0x4EFFFFFFu, 0x4F000000u, 0xCF000000u,
                       0xCF000001u, 0x37800000u, 0x377FFFFFu, 0xB7800000u}) {
        edge.push_back(from_bits(u));
    }
    for (float x : {1.0f / 256, -1.0f / 256, 0.99999f / 256, 524287.99f, 524288.0f, -524288.0f,
                    -524287.99f, 600000.0f, -600000.0f}) {
        edge.push_back(x);
    }
    for (float x : edge) {
        EXPECT_EQ(fx_from_float_bits(x), fx_from_float_arith(x)) << x;
        EXPECT_EQ(fx_data_from_float_bits(x), fx_data_from_float_arith(x)) << x;
    }
    for (unsigned long long u = 0; u <= 0xFFFFFFFFull; u += 4099) {
        const float x = from_bits((unsigned)u);
        ASSERT_EQ(fx_from_float_bits(x), fx_from_float_arith(x)) << std::hex << u;
        ASSERT_EQ(fx_data_from_float_bits(x), fx_data_from_float_arith(x)) << std::hex << u;
    }
    /* the data form keeps 8 fraction bits and limits at +-2^27 (value +-524288) */
    EXPECT_EQ(fx_data_from_float(1.5f), 384);
    EXPECT_EQ(fx_data_from_float(-0.003f), 0);
    EXPECT_EQ(fx_data_from_float(-40000.0f), -40000 * 256);
    EXPECT_EQ(fx_data_from_float(1e9f), 1 << 27);
    EXPECT_EQ(fx_data_from_float(-1e9f), -(1 << 27));
}

/* Layer III's granule synthesis against the general routines run block by block on a copy of the
 * ring, at every vector level of the host that the processor offers: quiet granules (32-bit
 * sums), loud ones whose window sums leave the sample range (64-bit sums, limited), the two
 * alternating, with the ring carried from granule to granule; values that fit the 32-bit sums but
 * not the scaled products; inputs beyond the transform's limit in a few rows; granules starting
 * at positions that a stream's granules do not reach from the start; and a window
 * coefficient changed between two granules (the tables made from them must follow). */
TEST(FixedPoint, GranuleSynthesisMatchesTheGeneralWindow)
{
    std::string missing;
    std::vector<int> run = testkit::vector_levels(&missing);
    run.insert(run.begin(), host_simd::kPlain);
    for (int level : run) {
        testkit::AtLevel at_level(level);
        sbt_init();
        std::vector<int> ring(vbuffx, vbuffx + 128);
        int pos = vbuf_pos;
        auto granule = [&](std::vector<int> q, const std::string& what) {
            std::vector<short> got(144), want(144);
            std::vector<int> in = q;
            sbt_layer3_mono(as_rows(in), got.data(), 0);
            for (int r = 0; r < 18; r++) {
                fdct8fx_q(q.data() + 32 * r, ring.data() + pos);
                window8_fx(ring.data(), pos, want.data() + 8 * r);
                pos = (pos - 8) & 127;
            }
            const std::string at = std::string(host_simd::name(level)) + ", " + what;
            EXPECT_EQ(got, want) << at;
            EXPECT_EQ(vbuf_pos, pos) << at;
            EXPECT_TRUE(std::equal(ring.begin(), ring.end(), vbuffx)) << at;
        };
        const float levels[] = {100.0f, 3000.0f, 60000.0f, 20.0f, 200000.0f, 8000.0f, 1e9f, 0.0f, 500.0f, 120000.0f, 400000.0f};
        int g = 0;
        for (float amp : levels) {
            std::vector<float> rows = random_rows(18, 32, 32, amp, 100 + g++);
            granule(l3_rows(rows.data(), rows.size()), "amplitude " + std::to_string(amp));
        }
        std::vector<int> dc(18 * 32, 80000000); /* transform values of 6.4e8: 32-bit sums, unscaled products */
        granule(dc, "constant rows");
        granule(std::vector<int>(18 * 32, 0), "silence");
        granule(std::vector<int>(18 * 32, -80000000), "negative constant rows");
        std::vector<float> rows = random_rows(18, 32, 32, 2000.0f, 7);
        std::vector<int> beyond = l3_rows(rows.data(), rows.size());
        beyond[32 * 3 + 5] = 3 << 27; /* inputs beyond the limit in rows 3 and 12 */
        beyond[32 * 12 + 0] = -(5 << 27);
        granule(beyond, "inputs beyond the limit");
        granule(l3_rows(rows.data(), rows.size()), "quiet again");
        /* a granule starts 16 entries on from the last one's start: the other positions too, the
         * ring as it was */
        for (int start : {8, 40, 72, 120}) {
            vbuf_pos = pos = start;
            granule(l3_rows(rows.data(), rows.size()), "starting at " + std::to_string(start));
        }
        wincoeffx[64 * 1 + 5] += 3; /* sample 1 */
        wincoeffx[256 + 2] -= 7;    /* sample 4 */
        granule(l3_rows(rows.data(), rows.size()), "window changed");
        wincoeffx[64 * 3 + 14] += 1; /* samples 3 and 5 */
        granule(l3_rows(rows.data(), rows.size()), "window changed again");
        /* coefficients the 16-bit halves do not take as the standard's: a high half in tap 0
         * (the standard's only in taps 3 and 4), a low half of -2^15 */
        wincoeffx[64 * 1 + 0] = 40000; /* sample 1, tap 0 */
        granule(l3_rows(rows.data(), rows.size()), "a high half in tap 0");
        wincoeffx[64 * 2 + 9] = 0x18000; /* sample 2, tap 4 */
        granule(l3_rows(rows.data(), rows.size()), "a low half of -2^15");
    }
    sbt_init();
    if (!missing.empty()) GTEST_SKIP() << missing;
}
