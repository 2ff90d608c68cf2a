/* The SSE2 pieces that the host's two syntheses share (csbtL3_sse2.cpp for Layer III,
 * csbt_sse2.cpp for Layers I and II): the 4 x 4 transpose, the 8-point transform of four rows at
 * once and the window's sums in four lanes, with the products' shift as a parameter. SSE2
 * multiplies unsigned 32 x 32 bits only, so each signed product is formed on offset operands:
 * with x' = x + 2^31 and w' = w + 2^31 (unsigned), x w = x'w' - 2^31 (x + w) - 2^62, and for a
 * shift s <= 31, where 2^31 (x + w) / 2^s is a whole number,
 *     floor(x w / 2^s) = floor(x'w' / 2^s) - 2^(31 - s) (x + w) - 2^(62 - s),
 * that is, modulo 2^32 (s <= 30), the low word of (x'w' >> s) minus (x + w) << (31 - s).
 * Everything has internal linkage. Module code of the player's MPEG audio decoder (host build
 * only). */
#ifndef PLAYER_DECODER_HOST_SYNTH_SSE2_H
#define PLAYER_DECODER_HOST_SYNTH_SSE2_H

#include <immintrin.h>

namespace synth_sse2 {

/* The low words of the 64-bit lanes of e (lanes 0, 2) and o (lanes 1, 3) in lane order. */
static inline __m128i lanes(__m128i e, __m128i o)
{
    const __m128i lo_e = _mm_shuffle_epi32(e, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i lo_o = _mm_shuffle_epi32(o, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_unpacklo_epi32(lo_e, lo_o);
}

/* 4 x 4 transpose of the ints in a, b, c, d (rows) into columns. */
static inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

/* floor(k x / 2^shift) modulo 2^32 in four lanes, for a coefficient 0 <= k < 2^31: with
 * x' = x + 2^31, k x = k x' - k 2^31, whose low word after the shift is the low word of
 * (k x' >> shift) minus k << (31 - shift). */
template <int shift>
static inline __m128i mul_pos4(int k, __m128i x)
{
    const __m128i kk = _mm_set1_epi32(k);
    const __m128i xo = _mm_xor_si128(x, _mm_set1_epi32((int)0x80000000u));
    const __m128i e = _mm_srli_epi64(_mm_mul_epu32(xo, kk), shift);
    const __m128i o = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(xo, 32), kk), shift);
    return _mm_sub_epi32(lanes(e, o), _mm_set1_epi32((int)((unsigned)k << (31 - shift))));
}

/* The 8-point transform of the synthesis of 4 rows at once, as synth_avx2.h's dct8: x[j]
 * input j of each row (a lane a row), y[j] output j; k the 7 coefficients, each 0 <= k < 2^31. */
template <int shift>
static inline void dct8(const __m128i* x, const int* k, __m128i* y)
{
    const __m128i a0 = _mm_add_epi32(x[0], x[7]), a1 = _mm_add_epi32(x[1], x[6]);
    const __m128i a2 = _mm_add_epi32(x[2], x[5]), a3 = _mm_add_epi32(x[3], x[4]);
    const __m128i a4 = mul_pos4<shift>(k[0], _mm_sub_epi32(x[0], x[7]));
    const __m128i a5 = mul_pos4<shift>(k[1], _mm_sub_epi32(x[1], x[6]));
    const __m128i a6 = mul_pos4<shift>(k[2], _mm_sub_epi32(x[2], x[5]));
    const __m128i a7 = mul_pos4<shift>(k[3], _mm_sub_epi32(x[3], x[4]));
    const __m128i b0 = _mm_add_epi32(a0, a3), b1 = _mm_add_epi32(a1, a2);
    const __m128i b2 = mul_pos4<shift>(k[4], _mm_sub_epi32(a0, a3));
    const __m128i b3 = mul_pos4<shift>(k[5], _mm_sub_epi32(a1, a2));
    const __m128i b4 = _mm_add_epi32(a4, a7), b5 = _mm_add_epi32(a5, a6);
    const __m128i b6 = mul_pos4<shift>(k[4], _mm_sub_epi32(a4, a7));
    const __m128i b7 = mul_pos4<shift>(k[5], _mm_sub_epi32(a5, a6));
    const __m128i c0 = _mm_add_epi32(b0, b1), c1 = mul_pos4<shift>(k[6], _mm_sub_epi32(b0, b1));
    const __m128i c2 = _mm_add_epi32(b2, b3), c3 = mul_pos4<shift>(k[6], _mm_sub_epi32(b2, b3));
    const __m128i c4 = _mm_add_epi32(b4, b5), c5 = mul_pos4<shift>(k[6], _mm_sub_epi32(b4, b5));
    const __m128i c6 = _mm_add_epi32(b6, b7), c7 = mul_pos4<shift>(k[6], _mm_sub_epi32(b6, b7));
    /* the recombination */
    const __m128i t5 = _mm_add_epi32(c6, c7);
    y[0] = c0;
    y[1] = _mm_add_epi32(c4, t5);
    y[2] = _mm_add_epi32(c2, c3);
    y[3] = _mm_add_epi32(t5, c5);
    y[4] = c1;
    y[5] = _mm_add_epi32(c5, c7);
    y[6] = c3;
    y[7] = c7;
}

/* The window in four lanes: samples 0-3 are four lanes (a), samples 7-5 lanes 1-3 of a second
 * vector (b; lane 0 a zero coefficient, unused): for each tap i they read v[4 + n + 16 i] (x) and
 * v[12 - n + 16 i] (y), lane n. Sample n sums x w_a + y w_b (or x w_a - y w_b: sub), sample 8 - n
 * x w_c + y w_d. The products are formed as above, the shifted offset products summed in 64-bit
 * lanes (whose low words sum modulo 2^32); the coefficients' part of the correction is a
 * constant per sample (corr), the values' part a sum of the values. Sample 4 is the caller's. */
struct WindowTaps {
    /* by tap: the offset coefficients of the four product rows, even lanes then odd lanes */
    alignas(16) unsigned w[8][8][4];
    alignas(16) unsigned corr[2][4]; /* the coefficients' signed sums, per lane */
};

static inline void window_taps_clear(WindowTaps& t)
{
    for (int k = 0; k < 4; k++) {
        t.corr[0][k] = t.corr[1][k] = 0;
    }
}

/* Tap i, lane n: the coefficients a, b of sample n and c, d of sample 8 - n (0 for n = 0). */
static inline void window_tap_set(WindowTaps& t, int i, int n, int a, int b, int c, int d, bool sub)
{
    const int row[4] = {a, b, c, d};
    for (int r = 0; r < 4; r++) {
        /* vector 2r holds lanes 0 and 2 in its words 0 and 2, vector 2r + 1 lanes 1, 3 */
        const int vec = 2 * r + (n & 1);
        const int word = n & 2;
        t.w[i][vec][word] = (unsigned)row[r] ^ 0x80000000u;
        t.w[i][vec][word + 1] = 0;
    }
    t.corr[0][n] += sub ? (unsigned)a - (unsigned)b : (unsigned)a + (unsigned)b;
    t.corr[1][n] += (unsigned)c + (unsigned)d;
}

/* Adds (sub: subtracts) the shifted offset products of lanes 0, 2 (e) and 1, 3 (o). */
template <int shift>
static inline void mac(__m128i& acc_e, __m128i& acc_o, __m128i ve, __m128i vo, const unsigned* we,
                       const unsigned* wo, bool sub)
{
    const __m128i pe = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)we), ve), shift);
    const __m128i po = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)wo), vo), shift);
    if (sub) {
        acc_e = _mm_sub_epi64(acc_e, pe);
        acc_o = _mm_sub_epi64(acc_o, po);
    } else {
        acc_e = _mm_add_epi64(acc_e, pe);
        acc_o = _mm_add_epi64(acc_o, po);
    }
}

/* The window's sums of the block at v (124 values on from v readable): *sa samples 0-3, *sb
 * samples -, 7, 6, 5, each the sum of its floor(x w / 2^shift) modulo 2^32. */
template <int shift, bool sub>
static inline void window_sums(const WindowTaps& t, const int* v, __m128i* sa, __m128i* sb)
{
    const __m128i bias = _mm_set1_epi32((int)0x80000000u);
    __m128i a_e = _mm_setzero_si128(), a_o = a_e, b_e = a_e, b_o = a_e;
    __m128i sum_a = a_e, sum_b = a_e; /* the values' signed sums, per lane */
    for (int i = 0; i < 8; i++) {
        const __m128i va = _mm_loadu_si128((const __m128i*)(v + 4 + 16 * i));
        const __m128i vb = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(v + 9 + 16 * i)),
                                             _MM_SHUFFLE(0, 1, 2, 3));
        sum_a = _mm_add_epi32(sum_a, sub ? _mm_sub_epi32(va, vb) : _mm_add_epi32(va, vb));
        sum_b = _mm_add_epi32(sum_b, _mm_add_epi32(va, vb));
        const __m128i oa_e = _mm_xor_si128(va, bias), ob_e = _mm_xor_si128(vb, bias);
        const __m128i oa_o = _mm_srli_epi64(oa_e, 32), ob_o = _mm_srli_epi64(ob_e, 32);
        const unsigned(*w)[4] = t.w[i];
        mac<shift>(a_e, a_o, oa_e, oa_o, w[0], w[1], false);
        mac<shift>(a_e, a_o, ob_e, ob_o, w[2], w[3], sub);
        mac<shift>(b_e, b_o, oa_e, oa_o, w[4], w[5], false);
        mac<shift>(b_e, b_o, ob_e, ob_o, w[6], w[7], false);
    }
    const __m128i corr_a =
        _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[0]), sum_a), 31 - shift);
    const __m128i corr_b =
        _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[1]), sum_b), 31 - shift);
    *sa = _mm_sub_epi32(lanes(a_e, a_o), corr_a);
    *sb = _mm_sub_epi32(lanes(b_e, b_o), corr_b);
}

} // namespace synth_sse2

#endif
