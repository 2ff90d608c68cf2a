/* The hybrid filter bank's host vector paths (SSE2, AVX2) against the plain integer code, which
 * the camera runs: for every kind of call the decoder makes (long, start, stop, short and mixed
 * blocks; every count of long, transformed and overlap subbands up to nine, one past the eight
 * that the synthesis keeps; lines beyond the transform's limit; a second channel added through
 * hybrid_sum) the slots, the overlap store and every column of yout must come out the same to
 * the bit. Runs the paths the processor offers; the test is skipped, naming them, where it lacks
 * some. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/decoder/cupl3.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/hwin.h"
#include "player/decoder/l3init.h"
#include "tests/support/levels.h"

namespace {

struct Rng {
    unsigned s;
    unsigned next() { return s = s * 1664525u + 1013904223u; }
    /* values of any size up to 2^(31 - shift): beyond the transform's limit for small shifts */
    int value(int shift) { return (int)next() >> shift; }
};

struct State {
    int x[576], prev[576], y[576];
};

void fill(State* s, Rng* r, int shift) {
    for (int& v : s->x) v = r->value(shift);
    for (int& v : s->prev) v = r->value(shift + 2);
    for (int& v : s->y) v = r->value(shift + 2);
}

class HybridLevels : public ::testing::Test {
protected:
    void SetUp() override {
        L3table_init();
        band_limit_nsb = 8;
    }
    void TearDown() override { band_limit_nsb = 8; }
    std::string missing; /* the levels the processor lacks */
};

/* Lines by count: 0, one line, whole subbands, a part of the ninth. */
const int kLines[] = {0, 1, 17, 18, 19, 36, 54, 90, 126, 143, 144, 145, 152, 162};

TEST_F(HybridLevels, HybridGivesThePlainCodesValues) {
    const std::vector<int> levels = testkit::vector_levels(&missing);
    Rng rng{7};
    for (int nsb_out : {8, 5}) {
        band_limit_nsb = nsb_out;
        for (int btype = 0; btype < 8; btype++) { /* 4..7: the mixed mark */
            const int bt = btype & 3;
            for (int ntot : kLines) {
                /* long blocks transform all lines long; short ones none, or a mixed block's
                 * lowest two subbands (36 lines: more than ntot when ntot is small) */
                const int nlong = bt != 2 ? ntot : (btype & L3_MIXED_WINDOWS) ? 36 : 0;
                for (int nprev : {0, 18, 72, 144, 162}) {
                    for (int shift : {1, 5, 12}) {
                        State start;
                        fill(&start, &rng, shift);
                        State want = start;
                        const int r = [&] {
                            testkit::AtLevel plain(host_simd::kPlain);
                            return hybrid(want.x, want.prev, want.y, btype, nlong, ntot, nprev);
                        }();
                        for (int l : levels) {
                            testkit::AtLevel at(l);
                            State got = start;
                            EXPECT_EQ(hybrid(got.x, got.prev, got.y, btype, nlong, ntot, nprev), r);
                            const bool same = memcmp(&got, &want, sizeof got) == 0;
                            ASSERT_TRUE(same) << host_simd::name(l) << " type " << btype << " lines " << ntot
                                              << " long " << nlong << " prev " << nprev << " shift " << shift
                                              << " columns " << nsb_out;
                        }
                    }
                }
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST_F(HybridLevels, HybridSumGivesThePlainCodesValues) {
    const std::vector<int> levels = testkit::vector_levels(&missing);
    Rng rng{11};
    for (int btype = 0; btype < 8; btype++) {
        const int bt = btype & 3;
        for (int ntot : kLines) {
            const int nlong = bt != 2 ? ntot : (btype & L3_MIXED_WINDOWS) ? 36 : 0;
            for (int shift : {1, 5, 12}) {
                State start; /* prev: the first channel's new overlap store, acc */
                fill(&start, &rng, shift);
                State want = start;
                const int r = [&] {
                    testkit::AtLevel plain(host_simd::kPlain);
                    return hybrid_sum(want.x, want.prev, want.y, btype, nlong, ntot);
                }();
                for (int l : levels) {
                    testkit::AtLevel at(l);
                    State got = start;
                    EXPECT_EQ(hybrid_sum(got.x, got.prev, got.y, btype, nlong, ntot), r);
                    const bool same = memcmp(&got, &want, sizeof got) == 0;
                    ASSERT_TRUE(same) << host_simd::name(l) << " type " << btype << " lines " << ntot << " shift "
                                      << shift;
                }
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

/* The alias reduction (every count of boundaries, values to 2^30) and the frequency inversion
 * (every count of lines, columns beyond the eighth too). */
TEST_F(HybridLevels, AliasReductionAndFrequencyInversionGiveThePlainCodesValues) {
    const std::vector<int> levels = testkit::vector_levels(&missing);
    Rng rng{3};
    for (int n = 0; n <= 32; n++) {
        for (int shift : {1, 8}) {
            int start[576];
            for (int& v : start) v = rng.value(shift);
            start[18 * n + 7 < 576 ? 18 * n + 7 : 0] = -(1 << 30);
            int want[576], inv_want[576];
            {
                testkit::AtLevel plain(host_simd::kPlain);
                memcpy(want, start, sizeof want);
                antialias(want, n);
                memcpy(inv_want, start, sizeof inv_want);
                inv_want[32 + 1] = -2147483647 - 1;
                FreqInvert(inv_want, 18 * n - 3);
            }
            for (int l : levels) {
                testkit::AtLevel at(l);
                int got[576];
                memcpy(got, start, sizeof got);
                antialias(got, n);
                ASSERT_EQ(0, memcmp(got, want, sizeof got)) << host_simd::name(l) << " boundaries " << n;
                memcpy(got, start, sizeof got);
                got[32 + 1] = -2147483647 - 1;
                FreqInvert(got, 18 * n - 3);
                ASSERT_EQ(0, memcmp(got, inv_want, sizeof got)) << host_simd::name(l) << " lines " << 18 * n - 3;
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

} // namespace
