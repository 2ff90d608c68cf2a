/* Layer III dequantisation of large magnitudes (|v| >= 32, beyond the float table): every
 * magnitude that Huffman decoding can give, at gains over the whole range of global gains, held
 * against g |v|^(4/3) in extended precision, and against the double-precision power that it
 * replaced (which used the float 1/3 as the exponent). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "player/decoder/cupl3.h"
#include "player/decoder/l3dq.h"

namespace {

/* Distance in units in the last place of the float nearest to want (want > 0). */
double ulps(float got, long double want)
{
    const long double ulp = std::ldexp(1.0L, std::ilogb((double)want) - 23);
    return (double)(std::fabs((long double)got - want) / ulp);
}

TEST(Layer3Dequant, LargeMagnitudesRoundAtLeastAsWellAsThePower)
{
    frame_header h{};
    h.sync_kind = 1;
    h.id = 1;
    h.layer_code = 1;
    h.protection_bit = 1;
    h.bitrate_index = 9;
    h.mode = 3;
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    int* q = (int*)(void*)sample;
    double worst = 0.0, worst_old = 0.0, sum = 0.0, sum_old = 0.0;
    int values = 0;
    for (int gain : {0, 37, 100, 171, 210, 255}) {
        granule_info gi{};
        gi.global_gain = gain;
        scale_factors s{};
        band_info_record bi{};
        const float g = look_global[gain + 6]; /* scale factors 0: the band gain is this */
        for (int first = 32; first <= 8206; first += 576) {
            for (int i = 0; i < 576; i++) {
                const int a = first + i > 8206 ? 8206 : first + i;
                q[i] = (i & 1) ? -a : a;
            }
            int count = 576;
            dequant(sample, &count, &s, &gi, &bi, 8);
            for (int i = 0; i < 576; i++) {
                const int a = first + i > 8206 ? 8206 : first + i;
                const long double want = (long double)g * std::pow((long double)a, 4.0L / 3.0L);
                const float got = (i & 1) ? -sample[i] : sample[i];
                const float old = (float)((double)g * (double)a * std::pow((double)a, (double)(1.0f / 3.0f)));
                ASSERT_GT(got, 0.0f) << a;
                const double e = ulps(got, want), e_old = ulps(old, want);
                worst = std::max(worst, e);
                worst_old = std::max(worst_old, e_old);
                sum += e;
                sum_old += e_old;
                values++;
            }
        }
    }
    printf("  ulps from g |v|^(4/3): worst %.3f mean %.4f (the double power: worst %.3f mean %.4f)\n",
           worst, sum / values, worst_old, sum_old / values);
    EXPECT_LT(worst, 0.6);
    EXPECT_LE(worst, worst_old);
    EXPECT_LT(sum, sum_old);
}

} /* namespace */
