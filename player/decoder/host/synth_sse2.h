/* The SSE2 pieces of the host's two syntheses (csbtL3_sse2.cpp for Layer III, csbt_sse2.cpp for
 * Layers I and II): the 4 x 4 transpose and the 8-point transform of four rows at once, which
 * both use, with the products' shift as a parameter; the window's sums in four lanes (Layers I
 * and II) and the products in 16-bit halves (Layer III's window, split_*, at the end). SSE2
 * multiplies unsigned 32 x 32 bits only, so each signed product is formed on offset operands:
 * with x' = x + 2^31 and w' = w + 2^31 (unsigned), x w = x'w' - 2^31 (x + w) - 2^62, and for a
 * shift s <= 31, where 2^31 (x + w) / 2^s is a whole number,
 *     floor(x w / 2^s) = floor(x'w' / 2^s) - 2^(31 - s) (x + w) - 2^(62 - s),
 * that is, modulo 2^32 (s <= 30), the low word of (x'w' >> s) minus (x + w) << (31 - s).
 * Everything has internal linkage.
 * Module code of the player's MPEG audio decoder (host build only). */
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

/* The 8-point transform's 7 coefficients k (each 0 <= k < 2^31) as mul_pos4 takes them: k in
 * every lane, and the product's correction k << (31 - shift). */
struct Dct8Coefs {
    __m128i k[7], corr[7];
};

template <int shift>
static inline void dct8_coefs(const int* k, Dct8Coefs* c)
{
    for (int i = 0; i < 7; i++) {
        c->k[i] = _mm_set1_epi32(k[i]);
        c->corr[i] = _mm_set1_epi32((int)((unsigned)k[i] << (31 - shift)));
    }
}

/* floor(k x / 2^shift) modulo 2^32 in four lanes, for a coefficient 0 <= k < 2^31 (kk, with its
 * correction corr): with x' = x + 2^31, k x = k x' - k 2^31, whose low word after the shift is
 * the low word of (k x' >> shift) minus k << (31 - shift). Lanes 0 and 2 multiply in place, 1 and
 * 3 moved down; shufps gathers the four (lanes 0, 2, 1, 3) and pshufd puts them in order. */
template <int shift>
static inline __m128i mul_pos4(const __m128i& kk, const __m128i& corr, __m128i x)
{
    const __m128i xo = _mm_xor_si128(x, _mm_set1_epi32((int)0x80000000u));
    const __m128i e = _mm_srli_epi64(_mm_mul_epu32(xo, kk), shift);
    const __m128i o = _mm_srli_epi64(_mm_mul_epu32(_mm_shuffle_epi32(xo, _MM_SHUFFLE(3, 3, 1, 1)), kk), shift);
    const __m128i eo =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(e), _mm_castsi128_ps(o), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_sub_epi32(_mm_shuffle_epi32(eo, _MM_SHUFFLE(3, 1, 2, 0)), corr);
}

/* The 8-point transform of the synthesis of 4 rows at once, as synth_avx2.h's dct8: x[j]
 * input j of each row (a lane a row), y[j] output j; c the 7 coefficients (dct8_coefs). */
template <int shift>
__attribute__((always_inline)) static inline void dct8(const __m128i* x, const Dct8Coefs& c, __m128i* y)
{
    auto mul = [&c](int i, __m128i v) { return mul_pos4<shift>(c.k[i], c.corr[i], v); };
    const __m128i a0 = _mm_add_epi32(x[0], x[7]), a1 = _mm_add_epi32(x[1], x[6]);
    const __m128i a2 = _mm_add_epi32(x[2], x[5]), a3 = _mm_add_epi32(x[3], x[4]);
    const __m128i a4 = mul(0, _mm_sub_epi32(x[0], x[7]));
    const __m128i a5 = mul(1, _mm_sub_epi32(x[1], x[6]));
    const __m128i a6 = mul(2, _mm_sub_epi32(x[2], x[5]));
    const __m128i a7 = mul(3, _mm_sub_epi32(x[3], x[4]));
    const __m128i b0 = _mm_add_epi32(a0, a3), b1 = _mm_add_epi32(a1, a2);
    const __m128i b2 = mul(4, _mm_sub_epi32(a0, a3));
    const __m128i b3 = mul(5, _mm_sub_epi32(a1, a2));
    const __m128i b4 = _mm_add_epi32(a4, a7), b5 = _mm_add_epi32(a5, a6);
    const __m128i b6 = mul(4, _mm_sub_epi32(a4, a7));
    const __m128i b7 = mul(5, _mm_sub_epi32(a5, a6));
    const __m128i c0 = _mm_add_epi32(b0, b1), c1 = mul(6, _mm_sub_epi32(b0, b1));
    const __m128i c2 = _mm_add_epi32(b2, b3), c3 = mul(6, _mm_sub_epi32(b2, b3));
    const __m128i c4 = _mm_add_epi32(b4, b5), c5 = mul(6, _mm_sub_epi32(b4, b5));
    const __m128i c6 = _mm_add_epi32(b6, b7), c7 = mul(6, _mm_sub_epi32(b6, b7));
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

/* The window in four lanes (Layers I and II, whose table holds the subtracted coefficients
 * negated): samples 0-3 are four lanes (a), samples 7-5 lanes 1-3 of a second vector (b; lane 0 a
 * zero coefficient, unused): for each tap i they read v[4 + n + 16 i] (x) and v[12 - n + 16 i]
 * (y), lane n. Sample n sums x w_a + y w_b, sample 8 - n x w_c + y w_d. The products are formed as above, the shifted offset products summed in 64-bit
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
static inline void window_tap_set(WindowTaps& t, int i, int n, int a, int b, int c, int d)
{
    const int row[4] = {a, b, c, d};
    for (int r = 0; r < 4; r++) {
        /* vector 2r holds lanes 0 and 2 in its words 0 and 2, vector 2r + 1 lanes 1, 3 */
        const int vec = 2 * r + (n & 1);
        const int word = n & 2;
        t.w[i][vec][word] = (unsigned)row[r] ^ 0x80000000u;
        t.w[i][vec][word + 1] = 0;
    }
    t.corr[0][n] += (unsigned)a + (unsigned)b;
    t.corr[1][n] += (unsigned)c + (unsigned)d;
}

/* Adds the shifted offset products of lanes 0, 2 (e) and 1, 3 (o). */
template <int shift>
static inline void mac(__m128i& acc_e, __m128i& acc_o, __m128i ve, __m128i vo, const unsigned* we,
                       const unsigned* wo)
{
    const __m128i pe = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)we), ve), shift);
    const __m128i po = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)wo), vo), shift);
    acc_e = _mm_add_epi64(acc_e, pe);
    acc_o = _mm_add_epi64(acc_o, po);
}

/* The window's sums of the block at v (124 values on from v readable): *sa samples 0-3, *sb
 * samples -, 7, 6, 5, each the sum of its floor(x w / 2^shift) modulo 2^32. */
template <int shift>
static inline void window_sums(const WindowTaps& t, const int* v, __m128i* sa, __m128i* sb)
{
    const __m128i bias = _mm_set1_epi32((int)0x80000000u);
    __m128i a_e = _mm_setzero_si128(), a_o = a_e, b_e = a_e, b_o = a_e;
    __m128i sum_a = a_e, sum_b = a_e; /* the values' signed sums, per lane */
    for (int i = 0; i < 8; i++) {
        const __m128i va = _mm_loadu_si128((const __m128i*)(v + 4 + 16 * i));
        const __m128i vb = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(v + 9 + 16 * i)),
                                             _MM_SHUFFLE(0, 1, 2, 3));
        const __m128i sum = _mm_add_epi32(va, vb);
        sum_a = _mm_add_epi32(sum_a, sum);
        sum_b = _mm_add_epi32(sum_b, sum);
        const __m128i oa_e = _mm_xor_si128(va, bias), ob_e = _mm_xor_si128(vb, bias);
        const __m128i oa_o = _mm_srli_epi64(oa_e, 32), ob_o = _mm_srli_epi64(ob_e, 32);
        const unsigned(*w)[4] = t.w[i];
        mac<shift>(a_e, a_o, oa_e, oa_o, w[0], w[1]);
        mac<shift>(a_e, a_o, ob_e, ob_o, w[2], w[3]);
        mac<shift>(b_e, b_o, oa_e, oa_o, w[4], w[5]);
        mac<shift>(b_e, b_o, ob_e, ob_o, w[6], w[7]);
    }
    const __m128i corr_a =
        _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[0]), sum_a), 31 - shift);
    const __m128i corr_b =
        _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[1]), sum_b), 31 - shift);
    *sa = _mm_sub_epi32(lanes(a_e, a_o), corr_a);
    *sb = _mm_sub_epi32(lanes(b_e, b_o), corr_b);
}

/* Products in 16-bit halves, for the shift of 16 (Layer III's window): with v = vh 2^16 + vl and
 * w = wh 2^16 + wl, -2^15 <= vl, wl < 2^15,
 *     floor(w v / 2^16) = wh v + wl vh + floor(wl vl / 2^16)
 *                       = wh vl + wl vh + floor(wl vl / 2^16) + 2^16 wh vh,
 * each term a product of two signed halves: pmaddwd sums two of them exactly (modulo 2^32),
 * pmulhw gives floor(wl vl / 2^16) exactly, and of 2^16 wh vh only wh vh modulo 2^16 counts. A
 * lane holds the halves of two values x and y, x's in its low word: lo = [xl, yl], hi = [xh, yh];
 * the coefficients of a lane's two products are laid out alike (SplitRow). Exact for values
 * -2^31 <= v < 2^31 - 2^15 and coefficients |w| <= 2^30 (|wh| <= 2^14, so that -wh and -wh + 1
 * are halves too). */

/* The halves of x (low words) and y (high words), lane by lane: xh = (x + 2^15) >> 16, the
 * rounded high half, so that xl = x - 2^16 xh is x's low word read as signed. */
static inline void split_pair(__m128i x, __m128i y, __m128i* lo, __m128i* hi)
{
    const __m128i half = _mm_set1_epi32(0x8000), low_words = _mm_set1_epi32(0xFFFF);
    *lo = _mm_or_si128(_mm_and_si128(x, low_words), _mm_slli_epi32(y, 16));
    *hi = _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(x, half), 16), _mm_andnot_si128(low_words, _mm_add_epi32(y, half)));
}

/* The coefficients of four lanes' products, two a lane (a word each, as the values' halves):
 * added or subtracted, -floor(w v / 2^16) = -wh vl - wl vh - floor(wl vl / 2^16) - 2^16 wh vh,
 * so that a subtracted product has its linear terms negated and its floor term counted -1. */
struct SplitRow {
    alignas(16) short lin[8]; /* wl (subtracted: -wl), with the high halves */
    alignas(16) short flo[8]; /* wl, with the low halves: floor(wl vl / 2^16) */
    alignas(16) short sgn[8]; /* 1, or -1 for a subtracted product: the floor term's sign */
    alignas(16) short hlo[8]; /* wh (subtracted: -wh), with the low halves */
    alignas(16) short hhi[8]; /* the same with the high halves, modulo 2^16 (1 more where -wl
                               * is 2^15, which lin holds as -2^15) */
};

/* Lane n's word (0: x, 1: y) of the row: the coefficient w (|w| <= 2^30), its product subtracted
 * (sub) or added. */
static inline void split_row_set(SplitRow& r, int n, int word, int w, bool sub)
{
    const int k = 2 * n + word;
    const int wl = (int)(short)(unsigned short)(unsigned)w; /* w's low word, signed */
    const int wh = (int)(((long long)w - wl) >> 16);
    int lin = wl, hhi = wh;
    if (sub) {
        lin = -wl;
        hhi = -wh;
        if (lin == 32768) { /* 2^15 vh = -2^15 vh + 2^16 vh */
            lin = -32768;
            hhi++;
        }
    }
    r.lin[k] = (short)lin;
    r.flo[k] = (short)wl;
    r.sgn[k] = (short)(sub ? -1 : 1);
    r.hlo[k] = (short)(sub ? -wh : wh);
    r.hhi[k] = (short)hhi;
}

/* True when each of the n coefficients c suits the products in halves: |w| <= 2^30 and a low word
 * other than -2^15 (split_low2). */
static inline bool split_coefs_usable(const int* c, int n)
{
    bool usable = true;
    for (int k = 0; k < n; k++) {
        usable &= c[k] >= -(1 << 30) && c[k] <= (1 << 30) && (c[k] & 0xFFFF) != 0x8000;
    }
    return usable;
}

/* Tap i of Layer III's 8-sample window (w: wincoeffx) as two rows; lane n reads x = v[4 + n +
 * 16 i] and y = v[12 - n + 16 i]: row a sums samples 0-3 (sample n: + w[64 n + 2 i] x,
 * - w[64 n + 2 i + 1] y), row c samples 4, 7, 6, 5 (sample 8 - n: + w[64 n + 15 - 2 i] x,
 * + w[64 n + 14 - 2 i] y; lane 0, sample 4, + w[256 + i] v[8 + 16 i] in y's place and no x). */
static inline void split_window_tap(const int* w, int i, SplitRow& a, SplitRow& c)
{
    a = SplitRow{};
    c = SplitRow{};
    for (int n = 0; n < 4; n++) {
        split_row_set(a, n, 0, w[64 * n + 2 * i], false);
        split_row_set(a, n, 1, w[64 * n + 2 * i + 1], true);
        split_row_set(c, n, 0, n ? w[64 * n + 15 - 2 * i] : 0, false);
        split_row_set(c, n, 1, n ? w[64 * n + 14 - 2 * i] : w[256 + i], false);
    }
}

/* True when the row has no high parts (every |w| < 2^15, none subtracted with wl = -2^15). */
static inline bool split_row_low(const SplitRow& r)
{
    for (int k = 0; k < 8; k++) {
        if (r.hlo[k] != 0 || r.hhi[k] != 0) {
            return false;
        }
    }
    return true;
}

static inline __m128i ld(const short* p)
{
    return _mm_load_si128((const __m128i*)p);
}

/* The products' sums without their high parts: wl vh + floor(wl vl / 2^16), signed. */
static inline __m128i split_low(__m128i lo, __m128i hi, const SplitRow& r)
{
    const __m128i f = _mm_madd_epi16(_mm_mulhi_epi16(lo, ld(r.flo)), ld(r.sgn));
    return _mm_add_epi32(_mm_madd_epi16(hi, ld(r.lin)), f);
}

/* split_low of two rows whose floor terms have the same signs and none of whose coefficients
 * has wl = -2^15: each floor term then lies in -2^14..2^14 - 1, so two of them sum exactly in a
 * half before their signs apply. */
static inline __m128i split_low2(__m128i lo0, __m128i hi0, const SplitRow& r0, __m128i lo1, __m128i hi1,
                                 const SplitRow& r1)
{
    const __m128i f = _mm_add_epi16(_mm_mulhi_epi16(lo0, ld(r0.flo)), _mm_mulhi_epi16(lo1, ld(r1.flo)));
    const __m128i l = _mm_add_epi32(_mm_madd_epi16(hi0, ld(r0.lin)), _mm_madd_epi16(hi1, ld(r1.lin)));
    return _mm_add_epi32(l, _mm_madd_epi16(f, ld(r0.sgn)));
}

/* The high parts: wh vl into *acc, wh vh (to be shifted left by 16) into *high. */
static inline void split_high(__m128i lo, __m128i hi, const SplitRow& r, __m128i* acc, __m128i* high)
{
    *acc = _mm_add_epi32(*acc, _mm_madd_epi16(lo, ld(r.hlo)));
    *high = _mm_add_epi32(*high, _mm_madd_epi16(hi, ld(r.hhi)));
}

/* Each lane's two products, summed (or subtracted) modulo 2^32: the window's pieces together. */
static inline __m128i split_products(__m128i lo, __m128i hi, const SplitRow& r)
{
    __m128i acc = split_low(lo, hi, r), high = _mm_setzero_si128();
    split_high(lo, hi, r, &acc, &high);
    return _mm_add_epi32(acc, _mm_slli_epi32(high, 16));
}

} // namespace synth_sse2

#endif
