/* Layer III dequantisation against sign(v) |v|^(4/3) x 2^(Q/4) in extended precision: every
 * magnitude that Huffman decoding can give at every global gain, the gain's parts (scale factors,
 * their scale, pre-emphasis, subblock gains) in long and short bands, and the limit at the edges:
 * the largest magnitudes and gains, and values no stream holds, saturate and never wrap. */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "player/decoder/cupl3.h"
#include "player/decoder/host_simd.h"
#include "tests/support/levels.h"
#include "player/decoder/l3dq.h"

namespace {

constexpr int kLimit = 1 << 26; /* eight times full scale in Q24.8 */

/* A mono Layer III stream; by default MPEG-1 at 44.1 kHz, whose long bands cover 576 lines.
 * sync_kind 0 is MPEG-2.5; rate indexes 0-2 (44.1, 48, 32 kHz and their halves and quarters). */
void init_stream(int id = 1, int rate = 0, int sync_kind = 1)
{
    frame_header h{};
    h.sync_kind = sync_kind;
    h.id = id;
    h.samplerate_index = rate;
    h.layer_code = 1;
    h.protection_bit = 1;
    h.bitrate_index = 9;
    h.mode = 3;
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
}

/* |v|^(4/3) x 2^(quarters / 4), exact to long double. */
long double exact(long long v, int quarters)
{
    return std::pow(std::fabs((long double)v), 4.0L / 3.0L) * std::pow(2.0L, quarters / 4.0L);
}

/* The limited, rounded Q24.8 value. */
int want_q24_8(long long v, int quarters)
{
    const long double r = std::min(std::floor(exact(v, quarters) + 0.5L), (long double)kLimit);
    return v < 0 ? -(int)r : (int)r;
}

TEST(Layer3Dequant, EveryMagnitudeAtEveryGlobalGainRoundsToNearest)
{
    init_stream();
    int* q = (int*)(void*)sample;
    double worst = 0.0;
    long long values = 0, off = 0;
    std::vector<long double> p43(8207); /* |v|^(4/3), once (the loop below takes 2.3 M values) */
    for (int a = 0; a <= 8206; a++) p43[(size_t)a] = exact(a, 0);
    /* global_gain as stored: 8 bits, lowered by at most 6 (two channels, mid/side) */
    for (int gain = -6; gain <= 255; gain++) {
        granule_info gi{};
        gi.global_gain = gain;
        scale_factors s{};
        const long double g = std::pow(2.0L, (gain - 118) / 4.0L);
        for (int first = 1; first <= 8206; first += 576) {
            band_info_record bi{};
            for (int i = 0; i < 576; i++) {
                const int a = first + i > 8206 ? 8206 : first + i;
                q[i] = (i & 1) ? -a : a;
            }
            int count = 576;
            dequant(q, &count, &s, &gi, &bi, 8);
            for (int i = 0; i < 576; i++) {
                const int a = first + i > 8206 ? 8206 : first + i;
                const int got = (i & 1) ? -q[i] : q[i];
                ASSERT_GE(got, 0) << a << " at " << gain;
                const long double e = std::min(p43[(size_t)a] * g, (long double)kLimit);
                const double d = (double)std::fabs((long double)got - e);
                worst = std::max(worst, d);
                off += got != (int)std::floor(e + 0.5L);
                values++;
            }
        }
    }
    std::printf("  %lld values: worst distance %.4f units of Q24.8 from the exact value, %lld not the "
                "nearest\n", values, worst, off);
    /* below 512 the table's mantissas are exact to 2^-32: the nearest integer but where the value
     * lies within about 2^-6 of a half; above, the interpolation's 2^-29 relative error reaches 0.12
     * units near the limit (a float's product there is exact to 4 units, before its truncation) */
    EXPECT_LT(worst, 0.625);
    EXPECT_LT(off, values / 1000);
}

/* Where each part of a band's gain goes: one value 5 per band (window), Q from the fields. */
TEST(Layer3Dequant, GainPartsInLongAndShortBands)
{
    init_stream();
    int* q = (int*)(void*)sample;
    struct Case {
        const char* what;
        int block_type, scale, preflag;
    } const cases[] = {{"long", 0, 0, 0}, {"long, scale 1, pre-emphasis", 0, 1, 1},
                       {"short", 2, 0, 0}, {"short, scale 1", 2, 1, 0}};
    for (const Case& c : cases) {
        granule_info gi{};
        gi.global_gain = 230;
        gi.block_type = c.block_type;
        gi.scalefac_scale = c.scale;
        gi.preflag = c.preflag;
        gi.subblock_gain[0] = 1;
        gi.subblock_gain[1] = 3;
        gi.subblock_gain[2] = 7;
        scale_factors s{};
        for (int b = 0; b < 22; b++) s.long_sf[b] = b % 16;
        for (int w = 0; w < 3; w++)
            for (int b = 0; b < 13; b++) s.short_sf[w][b] = (b + 5 * w) % 16;
        for (int i = 0; i < 576; i++) q[i] = 5;
        band_info_record bi{};
        int count = 576;
        dequant(q, &count, &s, &gi, &bi, 8);
        const int step = 2 * (1 + c.scale);
        if (c.block_type == 0) {
            for (int b = 0, line = 0; b < 22; line += nBand[0][b], b++) {
                const int Q = 230 - 118 - step * (pretab[c.preflag][b] + s.long_sf[b]);
                EXPECT_NEAR(q[line], want_q24_8(5, Q), 1) << c.what << " band " << b;
            }
        } else {
            for (int b = 0, line = 0; b < 13; line += 3 * nBand[1][b], b++)
                for (int w = 0; w < 3; w++) {
                    const int Q = 230 - 118 - 8 * gi.subblock_gain[w] - step * s.short_sf[w][b];
                    EXPECT_NEAR(q[line + w], want_q24_8(5, Q), 1) << c.what << " band " << b << " window " << w;
                }
        }
    }
}

/* At the edges: the loudest gain with the largest magnitude, the quietest with the smallest, and
 * magnitudes no Huffman table gives; each saturates at +-2^26 with its sign, or gives 0. */
TEST(Layer3Dequant, EdgesSaturateAndNeverWrap)
{
    init_stream();
    int* q = (int*)(void*)sample;
    struct Case {
        int gain, sf, scale, v, want;
    } const cases[] = {
        {255, 0, 0, 8206, kLimit},       {255, 0, 0, -8206, -kLimit},   {255, 0, 0, 1, kLimit},
        {255, 0, 0, INT_MAX, kLimit},    {255, 0, 0, INT_MIN, -kLimit}, {-6, 0, 0, 1, 0},
        {-6, 15, 1, -8206, 0},           {100, 0, 0, 8206, want_q24_8(8206, -18)},
        {153, 0, 0, 8206, kLimit},       /* 2^8.75 x 8206^(4/3): just above the limit */
        {152, 0, 0, -8206, want_q24_8(-8206, 34)}, /* 2^8.5 x 8206^(4/3): just below it */
        {114, 0, 0, 1, 1},               /* exactly a half: away from zero */
        {114, 0, 0, -1, -1},             {113, 0, 0, 1, 0},
        {60, 0, 0, INT_MIN, want_q24_8(-32767, -58)}, /* magnitudes from 32767 up count as 32767 */
    };
    for (const Case& c : cases) {
        granule_info gi{};
        gi.global_gain = c.gain;
        gi.scalefac_scale = c.scale;
        scale_factors s{};
        s.long_sf[0] = c.sf;
        for (int i = 0; i < 576; i++) q[i] = 0;
        q[0] = c.v;
        band_info_record bi{};
        int count = 4;
        dequant(q, &count, &s, &gi, &bi, 8);
        EXPECT_EQ(q[0], c.want) << "gain " << c.gain << " sf " << c.sf << " v " << c.v;
    }
}

/* The host's vector paths give the plain code's integers and band records, and the doubled form
 * twice them: random granules of every block kind, with gains, scale factors, counts and
 * magnitudes across their ranges (small values with zero runs, escapes, values no stream holds),
 * and granules with music's gains; the first 3000 at 44.1 kHz, then 150 with each other table of
 * band widths. */
TEST(Layer3Dequant, EveryHostLevelGivesThePlainResult)
{
    int* q = (int*)(void*)sample;
    std::mt19937 rng(20261218);
    std::string missing;
    std::vector<int> levels = testkit::vector_levels(&missing);
    levels.insert(levels.begin(), host_simd::kPlain); /* the doubled form at every level */
    /* {id, rate index, sync kind}: MPEG-1, MPEG-2 and one MPEG-2.5 rate */
    const int streams[][3] = {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 2, 0}};
    for (int round = 0; round < 3000 + 150 * 6; round++) {
        if (round == 0 || (round >= 3000 && (round - 3000) % 150 == 0)) {
            const int* st = streams[round < 3000 ? 0 : 1 + (round - 3000) / 150];
            init_stream(st[0], st[1], st[2]);
        }
        /* every fourth granule with music's gains: every long band's gain in the range the
         * host's loops take without a limit (global gain 126-170, small scale factors) */
        const bool music = round % 4 == 3;
        granule_info gi{};
        gi.global_gain = music ? 126 + (int)(rng() % 45) : (int)(rng() % 262) - 6;
        gi.scalefac_scale = music ? 0 : (int)(rng() & 1);
        gi.preflag = music ? 0 : (int)(rng() & 1);
        const int kind = (int)(rng() % 4); /* long (twice as often), short, mixed */
        gi.block_type = kind == 0 ? 0 : kind == 1 ? 2 * (int)(rng() & 1) + 1 : 2;
        gi.mixed_block_flag = kind == 3;
        for (int w = 0; w < 3; w++) gi.subblock_gain[w] = (int)(rng() & 7);
        scale_factors s{};
        for (int b = 0; b < 22; b++) s.long_sf[b] = (int)(rng() % (music ? 8 : 16));
        for (int w = 0; w < 3; w++)
            for (int b = 0; b < 13; b++) s.short_sf[w][b] = (int)(rng() % 16);
        const int count0 = (int)(rng() % 577);
        std::vector<int> in(576, 0);
        for (int i = 0; i < count0; i++) {
            const unsigned r = rng() % 100;
            int v = 0;
            if (r < 35) v = 0;
            else if (r < 90) v = (int)(rng() % 16);
            else if (r < 98) v = (int)(rng() % 8207);
            else v = (int)rng();
            in[(size_t)i] = (rng() & 1) ? -v : v;
        }
        int want[576], count_want = count0;
        band_info_record bi_want{};
        {
            testkit::AtLevel plain(host_simd::kPlain);
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &count_want, &s, &gi, &bi_want, mixed_long_bands);
            std::memcpy(want, q, sizeof want);
        }
        for (int level : levels) {
            testkit::AtLevel at(level);
            int count = count0;
            band_info_record bi{};
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &count, &s, &gi, &bi, mixed_long_bands);
            ASSERT_EQ(std::memcmp(q, want, sizeof want), 0) << "round " << round << " level " << level;
            ASSERT_EQ(count, count_want) << "round " << round;
            ASSERT_EQ(std::memcmp(&bi, &bi_want, sizeof bi), 0) << "round " << round;
            /* the doubled form: every value added to itself (wrapping), the same records */
            count = count0;
            band_info_record bi2{};
            std::memcpy(q, in.data(), sizeof want);
            dequant_doubled(q, &count, &s, &gi, &bi2, mixed_long_bands);
            for (int i = 0; i < 576; i++)
                ASSERT_EQ(q[i], (int)(2u * (unsigned)want[i]))
                    << "round " << round << " line " << i << " level " << level;
            ASSERT_EQ(count, count_want) << "round " << round;
            ASSERT_EQ(std::memcmp(&bi2, &bi_want, sizeof bi2), 0) << "round " << round;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

/* A value whose result rounds to 0 still makes its band one that holds a value: granules whose
 * bands all have music's gains (Q = 40) but one quiet band (Q = -8: a 1 there gives
 * 2^(-8/4) = 1/4 of a unit of Q24.8, which rounds to 0), the quiet band the last holding a
 * value, the last band taken or with more taken after it; every level records that band. */
TEST(Layer3Dequant, EveryHostLevelRecordsABandWhoseValueRoundsToZero)
{
    init_stream();
    int* q = (int*)(void*)sample;
    std::string missing;
    const std::vector<int> levels = testkit::vector_levels(&missing);
    struct Case {
        int band, count;
    } const cases[] = {{9, 45}, {9, 200}, {15, 140}, {3, 576}};
    for (const Case& c : cases) {
        granule_info gi{};
        gi.global_gain = 158; /* Q = 40 - 4 x scale factor */
        gi.scalefac_scale = 1;
        scale_factors s{};
        s.long_sf[c.band] = 12; /* Q = -8 */
        int start = 0;
        for (int b = 0; b < c.band; b++) start += nBand[0][b];
        std::vector<int> in(576, 0);
        in[2] = 3;
        in[(size_t)start] = 1;
        int want[576], count_want = c.count;
        band_info_record bi_want{};
        {
            testkit::AtLevel plain(host_simd::kPlain);
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &count_want, &s, &gi, &bi_want, 8);
            std::memcpy(want, q, sizeof want);
        }
        ASSERT_EQ(want[start], 0) << "band " << c.band;
        ASSERT_EQ(bi_want.last_band, c.band);
        for (int level : levels) {
            testkit::AtLevel at(level);
            int count = c.count;
            band_info_record bi{};
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &count, &s, &gi, &bi, 8);
            EXPECT_EQ(std::memcmp(q, want, sizeof want), 0) << "band " << c.band << " level " << level;
            EXPECT_EQ(bi.last_band, c.band) << "count " << c.count << " level " << level;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

/* Band widths no table of the standard has (bands of no line, which put more bands in eight lines
 * than the host's vectors take; every width even, as in every table): every level still gives
 * the plain result. */
TEST(Layer3Dequant, EveryHostLevelTakesBandWidthsOfNoTable)
{
    init_stream();
    int* q = (int*)(void*)sample;
    std::string missing;
    const std::vector<int> levels = testkit::vector_levels(&missing);
    const int widths[22] = {2, 0, 0, 0, 0, 0, 0, 0, 2, 2, 4, 6, 8, 10, 40, 60, 80, 100, 120, 130, 12, 0};
    std::memcpy(nBand[0], widths, sizeof widths); /* 576 lines */
    granule_info gi{};
    gi.global_gain = 150;
    scale_factors s{};
    for (int b = 0; b < 22; b++) s.long_sf[b] = (b * 5) % 16;
    std::vector<int> in(576, 0);
    for (int i = 0; i < 300; i++) in[(size_t)i] = (i * 7919) % 41 - 20;
    for (int count : {5, 12, 160, 300}) {
        int want[576], count_want = count;
        band_info_record bi_want{};
        {
            testkit::AtLevel plain(host_simd::kPlain);
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &count_want, &s, &gi, &bi_want, 8);
            std::memcpy(want, q, sizeof want);
        }
        for (int level : levels) {
            testkit::AtLevel at(level);
            int n = count;
            band_info_record bi{};
            std::memcpy(q, in.data(), sizeof want);
            dequant(q, &n, &s, &gi, &bi, 8);
            EXPECT_EQ(std::memcmp(q, want, sizeof want), 0) << "count " << count << " level " << level;
            EXPECT_EQ(std::memcmp(&bi, &bi_want, sizeof bi), 0) << "count " << count << " level " << level;
        }
    }
    init_stream(); /* the standard's widths again */
    if (!missing.empty()) GTEST_SKIP() << missing;
}

} /* namespace */
