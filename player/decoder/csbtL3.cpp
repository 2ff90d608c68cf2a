/* Layer III's synthesis: one call per granule, 18 rows of 32 Q24.8 ints (the hybrid filter bank's
 * output yout, both channels already combined, handed over through sbt's float pointer), 144
 * samples of one channel out, in fixed point through fdct8fx_q and window8_fx on the Q24.8 ring (formats in fixed_t.h). The position vbuf_pos is the
 * one the float path uses; only one of the two runs in a stream.
 *
 * The window's sums are 64-bit so that no sum can wrap. For a granule whose ring values are all
 * small enough that no sum can leave the 32-bit range, the same products summed in 32 bits give
 * the same sums: that granule takes a 32-bit window on an unwrapped copy of the ring (each block
 * stored twice, 128 entries apart, so that no index needs reducing), without limiting the samples
 * when no sum can reach full scale. Any other granule takes window8_fx as it is. Every sample is
 * limited to -32768..32767 where it could leave that range.
 *
 * The 32-bit window forms each product with one high-word multiply: with the coefficients stored
 * shifted left by s and the copied ring's values by 16 - s (both still inside 32 bits, which the
 * granule's bound decides), the high word of the 64-bit product is floor(w v / 2^16), FixedMul's
 * product, where FixedMul needs both words of the product and a shift to join them.
 *
 * On the host (x86) the same sums run in vector code where host_simd::level() allows: SSE2
 * transforms four rows at a time and an SSE2 window, or AVX2 transforms of eight rows and an
 * AVX2 window; the camera's build compiles none of it, and every level gives the same samples. */
#include "player/decoder/csbtL3.h"
#include "player/decoder/csbt.h"
#include "player/decoder/fixed_t.h"

#if defined(__SSE2__)
#include <immintrin.h>
#include "player/decoder/host_simd.h"
#endif

namespace {

/* |v| - 1 for v < 0 and v itself otherwise (v ^ (v >> 31), the shift done through unsigned), so
 * that |v| is at most this plus 1. */
inline unsigned magnitude_bits(int v)
{
    const unsigned u = (unsigned)v;
    const unsigned sign = 0u - (u >> 31);
    return u ^ sign;
}

/* The largest sum of |w| over the coefficients of one output sample (16 products; 8 for the
 * middle sample). */
long long window_gain(const int* w)
{
    long long worst = 0;
    for (int n = 0; n < 4; n++) {
        long long g = 0;
        for (int i = 0; i < 16; i++) {
            const long long c = w[64 * n + i];
            g += c < 0 ? -c : c;
        }
        worst = g > worst ? g : worst;
    }
    long long g = 0;
    for (int i = 0; i < 8; i++) {
        const long long c = w[256 + i];
        g += c < 0 ? -c : c;
    }
    return g > worst ? g : worst;
}

/* True when, for ring values of magnitude at most m + 1, every window sum of 32-bit products has
 * a magnitude of at most limit: each product is at most |w| (m + 1) / 65536 + 1 in magnitude
 * (FixedMul floors), so a sum is at most gain (m + 1) / 65536 + 16. */
bool sums_within(long long gain, unsigned m, long long limit)
{
    const long long vmax = (long long)m + 1;
    return gain * vmax < (limit - 16) * 65536LL;
}

/* The three ways of summing a window's products. Narrow: 32 bits, for granules whose sums provably
 * fit (the sum is then exact), the sample limited; Narrow16: the same for granules whose sums
 * provably stay below 2^23 (full scale in Q24.8), where the sample needs no limiting. Wide: 64
 * bits, as window8_fx does. Integer sums do not depend on the order of their terms, and all limit
 * alike where a sample can leave the range, so all give window8_fx's samples. */
template <bool limited>
struct NarrowSumOf {
    unsigned s = 0;
    void add(int t) { s += (unsigned)t; }
    void sub(int t) { s -= (unsigned)t; }
    short sample() const
    {
        const int v = (int)s >> kFxDataFrac; /* floor(s / 256): GCC's >> of an int is arithmetic */
        if (!limited) {
            return (short)v;
        }
        return (short)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
};
using NarrowSum = NarrowSumOf<true>;
using Narrow16Sum = NarrowSumOf<false>;

struct WideSum {
    long long s = 0;
    void add(int t) { s += t; }
    void sub(int t) { s -= t; }
    short sample() const { return fx_sample(s); }
};

/* FixedMul's product of w 2^s and v 2^(16 - s) (both inside 32 bits): the product's high word,
 * floor(w v 2^16 / 2^32). One multiply (mulhw) on the camera. */
inline int fx_mul_high(int ws, int vs)
{
    return (int)(((long long)ws * (long long)vs) >> 32);
}

/* The coefficients for the one-multiply products: wincoeffx shifted left by shift, the largest
 * shift (at most 16) that keeps every coefficient inside 32 bits; the ring's values are shifted
 * by 16 - shift (value_shift). Rebuilt when wincoeffx changes; gain is window_gain(wincoeffx).
 * The host's SSE2 window uses the gain and builds its own table when version changes. */
struct ScaledWindow {
    int w[264];
    int from[264]; /* the wincoeffx these were made from */
    long long gain;
    int value_shift;
    unsigned version; /* counts the rebuilds, for the tables made from this one */
    bool made;        /* zero at start-up, as every static */
};
ScaledWindow scaled_window;

const ScaledWindow& scaled_window_make()
{
    ScaledWindow& t = scaled_window;
    if (t.made) {
        /* only the 72 coefficients that the window reads need to be the same (a check of all 264
         * would cost this granule a tenth of its windows) */
        unsigned changed = 0;
        for (int n = 0; n < 5; n++) {
            const int* a = t.from + 64 * n;
            const int* b = wincoeffx + 64 * n;
            for (int i = 0; i < (n < 4 ? 16 : 8); i++) {
                changed |= (unsigned)(a[i] ^ b[i]);
            }
        }
        if (changed == 0) {
            return t;
        }
    }
    unsigned m = 0;
    for (int i = 0; i < 264; i++) {
        const unsigned a = magnitude_bits(wincoeffx[i]);
        m = a > m ? a : m;
    }
    int shift = 16; /* |w| <= m + 1 and (m + 1) 2^shift <= 2^31 - 1 */
    while (shift > 0 && ((unsigned long long)m + 1) << shift > 2147483647ULL) {
        shift--;
    }
    for (int i = 0; i < 264; i++) {
        t.w[i] = (int)((unsigned)wincoeffx[i] << shift);
    }
    t.value_shift = 16 - shift;
    t.gain = window_gain(wincoeffx);
    __builtin_memcpy(t.from, wincoeffx, sizeof t.from);
    t.version++;
    t.made = true;
    return t;
}

/* True when values of magnitude at most m + 1, shifted left by value_shift, stay inside 32 bits. */
inline bool values_scale(unsigned m, int value_shift)
{
    return ((unsigned long long)m + 1) << value_shift <= 2147483647ULL;
}

/* window8_fx on the unwrapped ring: v points at the block's position, indices run up to 124 past
 * it. The products are window8_fx's (scaled: formed by fx_mul_high from w and v shifted as
 * ScaledWindow says); each sum is formed on its own and the loops are unrolled, so that every
 * index is a constant and the sum stays in registers. */
template <typename Sum, bool scaled>
void window8_unwrapped(const int* v, const int* w, short* pcm)
{
    auto mul = [](int a, int b) { return scaled ? fx_mul_high(a, b) : fx_mul(a, b); };
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(mul(w[2 * i], v[4 + 16 * i]));
            s.sub(mul(w[2 * i + 1], v[12 + 16 * i]));
        }
        pcm[0] = s.sample();
    }
#pragma GCC unroll 3
    for (int n = 1; n < 4; n++) {
        Sum a;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            a.add(mul(w[64 * n + 2 * i], v[4 + n + 16 * i]));
            a.sub(mul(w[64 * n + 2 * i + 1], v[12 - n + 16 * i]));
        }
        pcm[n] = a.sample();
        Sum b; /* sample 8 - n: the same ring entries, the row read backwards */
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            b.add(mul(w[64 * n + 15 - 2 * i], v[4 + n + 16 * i]));
            b.add(mul(w[64 * n + 14 - 2 * i], v[12 - n + 16 * i]));
        }
        pcm[8 - n] = b.sample();
    }
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(mul(w[256 + i], v[8 + 16 * i]));
        }
        pcm[4] = s.sample();
    }
}

#if defined(__SSE2__)
/* The 32-bit window with SSE2 on the host: the same products and the same sums modulo 2^32 as
 * window8_unwrapped<NarrowSum>, so the same samples. SSE2 multiplies unsigned 32 x 32 bits only,
 * so each product is formed on offset operands: with w' = w + 2^31 and v' = v + 2^31 (unsigned),
 * w v = w'v' - 2^31 (w' + v') + 2^62, and as 2^31 (w' + v') is a multiple of 2^16,
 *     floor(w v / 2^16) = floor(w'v' / 2^16) - 2^15 (w + v) - 2^47 + 2^46,
 * that is, modulo 2^32, the low word of (w'v' >> 16) minus (w + v) << 15. The window sums those
 * with their signs: the shifted products in 64-bit lanes (whose low words sum modulo 2^32), the
 * coefficients' part is a constant per sample, the values' part a sum of the values.
 * Samples 0-3 are four lanes, samples 7-5 lanes 1-3 of a second vector (lane 0 a zero
 * coefficient, unused): for each i they read v[4 + n + 16 i] and v[12 - n + 16 i], lane n.
 * Sample 4 is summed alone. */
struct SimdWindow {
    /* by i: the offset coefficients of the four product rows, even lanes then odd lanes */
    alignas(16) unsigned w[8][8][4];
    alignas(16) unsigned corr[2][4]; /* the coefficients' signed sums, per lane */
    unsigned version;                /* the ScaledWindow version these were made with */
    bool made; /* zero at start-up, as every static */
};
SimdWindow simd_window;

/* Called after scaled_window_make, whose version tells whether wincoeffx changed. */
void simd_window_make()
{
    SimdWindow& t = simd_window;
    if (t.made && t.version == scaled_window.version) {
        return;
    }
    const int* w = wincoeffx;
    for (int k = 0; k < 4; k++) {
        t.corr[0][k] = t.corr[1][k] = 0;
    }
    for (int i = 0; i < 8; i++) {
        for (int n = 0; n < 4; n++) {
            const int a = w[64 * n + 2 * i];              /* sample n, + v[4 + n + 16 i] */
            const int b = w[64 * n + 2 * i + 1];          /* sample n, - v[12 - n + 16 i] */
            const int c = n ? w[64 * n + 15 - 2 * i] : 0; /* sample 8 - n, + v[4 + n + 16 i] */
            const int d = n ? w[64 * n + 14 - 2 * i] : 0; /* sample 8 - n, + v[12 - n + 16 i] */
            const int row[4] = {a, b, c, d};
            for (int r = 0; r < 4; r++) {
                /* vector 2r holds lanes 0 and 2 in its words 0 and 2, vector 2r + 1 lanes 1, 3 */
                const int vec = 2 * r + (n & 1);
                const int word = n & 2;
                t.w[i][vec][word] = (unsigned)row[r] ^ 0x80000000u;
                t.w[i][vec][word + 1] = 0;
            }
            t.corr[0][n] += (unsigned)a - (unsigned)b;
            t.corr[1][n] += (unsigned)c + (unsigned)d;
        }
    }
    t.version = scaled_window.version;
    t.made = true;
}

/* Adds (sub: subtracts) the shifted offset products of lanes 0, 2 (e) and 1, 3 (o). */
inline void simd_mac(__m128i& acc_e, __m128i& acc_o, __m128i ve, __m128i vo, const unsigned* we,
                     const unsigned* wo, bool sub)
{
    const __m128i pe = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)we), ve), 16);
    const __m128i po = _mm_srli_epi64(_mm_mul_epu32(_mm_load_si128((const __m128i*)wo), vo), 16);
    if (sub) {
        acc_e = _mm_sub_epi64(acc_e, pe);
        acc_o = _mm_sub_epi64(acc_o, po);
    } else {
        acc_e = _mm_add_epi64(acc_e, pe);
        acc_o = _mm_add_epi64(acc_o, po);
    }
}

/* The low words of the lanes (e: 0, 2; o: 1, 3) in lane order. */
inline __m128i simd_lanes(__m128i e, __m128i o)
{
    const __m128i lo_e = _mm_shuffle_epi32(e, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i lo_o = _mm_shuffle_epi32(o, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_unpacklo_epi32(lo_e, lo_o);
}

void window8_simd(const int* v, short* pcm)
{
    const SimdWindow& t = simd_window;
    const __m128i bias = _mm_set1_epi32((int)0x80000000u);
    __m128i a_e = _mm_setzero_si128(), a_o = a_e, b_e = a_e, b_o = a_e;
    __m128i sum_a = a_e, sum_b = a_e; /* the values' signed sums, per lane */
    for (int i = 0; i < 8; i++) {
        const __m128i va = _mm_loadu_si128((const __m128i*)(v + 4 + 16 * i));
        const __m128i vb = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(v + 9 + 16 * i)),
                                             _MM_SHUFFLE(0, 1, 2, 3));
        sum_a = _mm_add_epi32(sum_a, _mm_sub_epi32(va, vb));
        sum_b = _mm_add_epi32(sum_b, _mm_add_epi32(va, vb));
        const __m128i oa_e = _mm_xor_si128(va, bias), ob_e = _mm_xor_si128(vb, bias);
        const __m128i oa_o = _mm_srli_epi64(oa_e, 32), ob_o = _mm_srli_epi64(ob_e, 32);
        const unsigned(*w)[4] = t.w[i];
        simd_mac(a_e, a_o, oa_e, oa_o, w[0], w[1], false);
        simd_mac(a_e, a_o, ob_e, ob_o, w[2], w[3], true);
        simd_mac(b_e, b_o, oa_e, oa_o, w[4], w[5], false);
        simd_mac(b_e, b_o, ob_e, ob_o, w[6], w[7], false);
    }
    const __m128i corr_a = _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[0]), sum_a), 15);
    const __m128i corr_b = _mm_slli_epi32(_mm_add_epi32(_mm_load_si128((const __m128i*)t.corr[1]), sum_b), 15);
    const __m128i s_a = _mm_sub_epi32(simd_lanes(a_e, a_o), corr_a); /* samples 0, 1, 2, 3 */
    const __m128i s_b = _mm_sub_epi32(simd_lanes(b_e, b_o), corr_b); /* -, 7, 6, 5 */
    unsigned s4 = 0;
    for (int i = 0; i < 8; i++) {
        s4 += (unsigned)fx_mul(wincoeffx[256 + i], v[8 + 16 * i]);
    }
    /* samples 4, 5, 6, 7 */
    const __m128i hi = _mm_or_si128(_mm_slli_si128(_mm_shuffle_epi32(s_b, _MM_SHUFFLE(0, 1, 2, 3)), 4),
                                    _mm_cvtsi32_si128((int)s4));
    /* floor(s / 256), limited to -32768..32767 */
    const __m128i out = _mm_packs_epi32(_mm_srai_epi32(s_a, kFxDataFrac), _mm_srai_epi32(hi, kFxDataFrac));
    _mm_storeu_si128((__m128i*)pcm, out);
}

/* Tag for run_blocks: the SSE2 window in place of window8_unwrapped<NarrowSum>. */
struct SimdSum {};
#endif

template <typename Sum, bool scaled>
inline void window_for(const int* v, const int* w, short* pcm)
{
#if defined(__SSE2__)
    if constexpr (__is_same(Sum, SimdSum)) {
        window8_simd(v, pcm);
        return;
    } else
#endif
    {
        window8_unwrapped<Sum, scaled>(v, w, pcm);
    }
}

#if defined(__SSE2__)
/* 4 x 4 transpose of the ints in a, b, c, d (rows) into columns. */
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

/* fx_mul(k, x) in four lanes for a coefficient 0 <= k < 2^31: with x' = x + 2^31 (unsigned),
 * k x = k x' - k 2^31, so floor(k x / 2^16) = floor(k x' / 2^16) - k 2^15, whose low word is
 * the low word of (k x' >> 16) minus k << 15. */
inline __m128i fx_mul_pos4(int k, __m128i x)
{
    const __m128i kk = _mm_set1_epi32(k);
    const __m128i xo = _mm_xor_si128(x, _mm_set1_epi32((int)0x80000000u));
    const __m128i e = _mm_srli_epi64(_mm_mul_epu32(xo, kk), 16);
    const __m128i o = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(xo, 32), kk), 16);
    return _mm_sub_epi32(simd_lanes(e, o), _mm_set1_epi32((int)((unsigned)k << 15)));
}

/* fdct8fx_q of four rows (32 ints apart) at once, the lanes being the rows: the same products
 * and sums. Returns false, having written nothing, when an input lies beyond the data limit or a
 * coefficient is negative (fdct8fx_q then limits them one row at a time). */
bool fdct8_simd4(const int* rows, int (*out)[8])
{
    const int* k = coef32fx;
    for (int i = 24; i < 31; i++) {
        if (k[i] < 0) {
            return false;
        }
    }
    __m128i x0 = _mm_loadu_si128((const __m128i*)(rows + 0)), x4 = _mm_loadu_si128((const __m128i*)(rows + 4));
    __m128i x1 = _mm_loadu_si128((const __m128i*)(rows + 32)), x5 = _mm_loadu_si128((const __m128i*)(rows + 36));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(rows + 64)), x6 = _mm_loadu_si128((const __m128i*)(rows + 68));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(rows + 96)), x7 = _mm_loadu_si128((const __m128i*)(rows + 100));
    {
        const __m128i hi = _mm_set1_epi32(kFxDataLimit), lo = _mm_set1_epi32(-kFxDataLimit);
        __m128i out_of_range = _mm_setzero_si128();
        const __m128i* const in[8] = {&x0, &x1, &x2, &x3, &x4, &x5, &x6, &x7};
        for (const __m128i* v : in) {
            out_of_range =
                _mm_or_si128(out_of_range, _mm_or_si128(_mm_cmpgt_epi32(*v, hi), _mm_cmpgt_epi32(lo, *v)));
        }
        if (_mm_movemask_epi8(out_of_range) != 0) {
            return false;
        }
    }
    transpose4(x0, x1, x2, x3); /* now xm: input m of the four rows */
    transpose4(x4, x5, x6, x7);
    const __m128i a0 = _mm_add_epi32(x0, x7), a1 = _mm_add_epi32(x1, x6);
    const __m128i a2 = _mm_add_epi32(x2, x5), a3 = _mm_add_epi32(x3, x4);
    const __m128i a4 = fx_mul_pos4(k[24], _mm_sub_epi32(x0, x7));
    const __m128i a5 = fx_mul_pos4(k[25], _mm_sub_epi32(x1, x6));
    const __m128i a6 = fx_mul_pos4(k[26], _mm_sub_epi32(x2, x5));
    const __m128i a7 = fx_mul_pos4(k[27], _mm_sub_epi32(x3, x4));
    const __m128i b0 = _mm_add_epi32(a0, a3), b1 = _mm_add_epi32(a1, a2);
    const __m128i b2 = fx_mul_pos4(k[28], _mm_sub_epi32(a0, a3));
    const __m128i b3 = fx_mul_pos4(k[29], _mm_sub_epi32(a1, a2));
    const __m128i b4 = _mm_add_epi32(a4, a7), b5 = _mm_add_epi32(a5, a6);
    const __m128i b6 = fx_mul_pos4(k[28], _mm_sub_epi32(a4, a7));
    const __m128i b7 = fx_mul_pos4(k[29], _mm_sub_epi32(a5, a6));
    const __m128i c0 = _mm_add_epi32(b0, b1), c1 = fx_mul_pos4(k[30], _mm_sub_epi32(b0, b1));
    const __m128i c2 = _mm_add_epi32(b2, b3), c3 = fx_mul_pos4(k[30], _mm_sub_epi32(b2, b3));
    const __m128i c4 = _mm_add_epi32(b4, b5), c5 = fx_mul_pos4(k[30], _mm_sub_epi32(b4, b5));
    const __m128i c6 = _mm_add_epi32(b6, b7), c7 = fx_mul_pos4(k[30], _mm_sub_epi32(b6, b7));
    /* recombination, as fdct8fx_q */
    __m128i y0 = c0, y4 = c1, y2 = _mm_add_epi32(c2, c3), y6 = c3;
    const __m128i t5 = _mm_add_epi32(c6, c7);
    __m128i y1 = _mm_add_epi32(c4, t5), y3 = _mm_add_epi32(t5, c5), y5 = _mm_add_epi32(c5, c7), y7 = c7;
    transpose4(y0, y1, y2, y3);
    transpose4(y4, y5, y6, y7);
    _mm_storeu_si128((__m128i*)out[0], y0);
    _mm_storeu_si128((__m128i*)(out[0] + 4), y4);
    _mm_storeu_si128((__m128i*)out[1], y1);
    _mm_storeu_si128((__m128i*)(out[1] + 4), y5);
    _mm_storeu_si128((__m128i*)out[2], y2);
    _mm_storeu_si128((__m128i*)(out[2] + 4), y6);
    _mm_storeu_si128((__m128i*)out[3], y3);
    _mm_storeu_si128((__m128i*)(out[3] + 4), y7);
    return true;
}
#endif

/* The granule's windows on the unwrapped copy of the ring; scaled: the copy holds the values
 * shifted left by value_shift (vbuffx keeps them as they are) and w is ScaledWindow's. */
template <typename Sum, bool scaled = false>
void run_blocks(int (*blocks)[8], short* pcm, const int* w = wincoeffx, int value_shift = 0)
{
    alignas(16) int ring[256];
    for (int k = 0; k < 128; k++) {
        ring[k] = ring[128 + k] = (int)((unsigned)vbuffx[k] << value_shift);
    }
    for (int r = 0; r < 18; r++) {
        const int p = vbuf_pos;
        for (int k = 0; k < 8; k++) {
            const int x = blocks[r][k];
            vbuffx[p + k] = x;
            ring[p + k] = ring[128 + p + k] = (int)((unsigned)x << value_shift);
        }
        window_for<Sum, scaled>(ring + p, w, pcm + 8 * r);
        vbuf_pos = (p - 8) & 127;
    }
}

#if defined(__SSE2__)
/* The host's AVX2 paths (compiled for AVX2 function by function: the rest of the host build, and
 * so every caller, stays SSE2; they run only when host_simd::level() says kAvx2).
 *
 * The window: for tap i (0..7) it multiplies the 8 values from v4 (all + 16 i) and the 8 from
 * v5 as they lie, without rearranging them: vpmuldq multiplies the even words into 64-bit lanes,
 * so the values at v4 give v4 v6 v8 v10 (E), those at v5 give v5 v7 v9 v11 (O) and, shifted down
 * one word, v6 v8 v10 v12 (S). These hold every value of the tap's 15 products: E and S each once,
 * O twice (the two samples that use each of v5, v7, v9, v11), and v8 a second time in S with a
 * zero coefficient. The four sums, one a vector (E, S, O, O), lane by lane hold
 *     E: 0+ 2+ 4 6-        S: 6+ (0) 2- 0-        O: 1+ 3+ 5- 7-        O: 7+ 5+ 3- 1-
 * (the sample whose product it sums; + the one with v[4 + n], - the one with v[12 - n], which
 * samples 0-3 subtract and 5-7 add), so that the high words of E and the first O, interleaved,
 * give one term of each sample in order, and those of S and the second O, interleaved and their
 * 64-bit lanes reversed, the other: the products and sums of window8_unwrapped<NarrowSum>. The
 * products are the one-multiply ones of ScaledWindow (its coefficients, the ring's values
 * shifted by value_shift): floor(w v / 2^16) is the high word of the 64-bit product. Each sum
 * adds whole products with 32-bit additions, so that the odd (high) words sum the high words
 * modulo 2^32, as the 32-bit window does; the even words are dropped at the end. */
#define HOST_AVX2 __attribute__((target("avx2")))

struct Avx2Window {
    /* by tap: the scaled coefficients of the sums of E, S, O and O, in the even words */
    alignas(32) int c[8][4][8];
    unsigned version; /* the ScaledWindow version these were made with */
    bool made;        /* zero at start-up, as every static */
};
Avx2Window avx2_window;

/* Called after scaled_window_make (sw), whose version tells whether wincoeffx changed. */
void avx2_window_make(const ScaledWindow& sw)
{
    Avx2Window& t = avx2_window;
    if (t.made && t.version == sw.version) {
        return;
    }
    const int* w = sw.w;
    for (int i = 0; i < 8; i++) {
        /* sample n (1..3): w[64 n + 2 i] v[4 + n], w[64 n + 2 i + 1] v[12 - n]; sample 8 - n:
         * w[64 n + 15 - 2 i] v[4 + n], w[64 n + 14 - 2 i] v[12 - n]; sample 0: w[2 i] v[4],
         * w[2 i + 1] v[12]; sample 4: w[256 + i] v[8] */
        const int c[4][4] = {
            {w[2 * i], w[128 + 2 * i], w[256 + i], w[142 - 2 * i]},              /* E: v4 v6 v8 v10 */
            {w[143 - 2 * i], 0, w[129 + 2 * i], w[2 * i + 1]},                   /* S: v6 v8 v10 v12 */
            {w[64 + 2 * i], w[192 + 2 * i], w[206 - 2 * i], w[78 - 2 * i]},      /* O: v5 v7 v9 v11 */
            {w[79 - 2 * i], w[207 - 2 * i], w[193 + 2 * i], w[65 + 2 * i]},      /* O */
        };
        for (int k = 0; k < 4; k++) {
            for (int l = 0; l < 4; l++) {
                t.c[i][k][2 * l] = c[k][l];
                t.c[i][k][2 * l + 1] = 0;
            }
        }
    }
    t.version = sw.version;
    t.made = true;
}

/* True when avx2_window and scaled_window were made from the coefficients that the window reads
 * now (scaled_window_make's check, on 9 vectors). */
HOST_AVX2 inline bool avx2_window_current()
{
    const ScaledWindow& sw = scaled_window;
    if (!avx2_window.made || !sw.made || avx2_window.version != sw.version) {
        return false;
    }
    __m256i d = _mm256_setzero_si256();
    for (int n = 0; n < 5; n++) {
        for (int i = 0; i < (n < 4 ? 16 : 8); i += 8) {
            const __m256i a = _mm256_loadu_si256((const __m256i*)(sw.from + 64 * n + i));
            const __m256i b = _mm256_loadu_si256((const __m256i*)(wincoeffx + 64 * n + i));
            d = _mm256_or_si256(d, _mm256_xor_si256(a, b));
        }
    }
    return _mm256_testz_si256(d, d);
}

/* v: the block's position in the granule's line of scaled values (sbt_layer3_avx2); a0 and b0:
 * tap 0's values v4-v11 and v5-v12, which straddle the block just stored and the one before it. */
HOST_AVX2 inline void window8_avx2(const int* v, __m256i a0, __m256i b0, short* pcm)
{
    const Avx2Window& t = avx2_window;
    __m256i se, ss, so1, so2;
    {
        /* tap 0 starts the sums */
        const int(*c)[8] = t.c[0];
        so1 = _mm256_mul_epi32(b0, _mm256_load_si256((const __m256i*)c[2]));
        so2 = _mm256_mul_epi32(b0, _mm256_load_si256((const __m256i*)c[3]));
        ss = _mm256_mul_epi32(_mm256_srli_epi64(b0, 32), _mm256_load_si256((const __m256i*)c[1]));
        se = _mm256_mul_epi32(a0, _mm256_load_si256((const __m256i*)c[0]));
    }
    /* Taps 1-7, each as one block of instructions: the compiler, left to itself, loads ahead and
     * spills what it loaded, having 8 vector registers in the 32-bit build; these need 7. */
#pragma GCC unroll 7
    for (int i = 1; i < 8; i++) {
        const int(*c)[8] = t.c[i];
        __m256i e, o, p;
        __asm__("vmovdqu %[vo], %[o]\n\t"
                "vpmuldq %[c2], %[o], %[p]\n\t"
                "vpaddd %[p], %[so1], %[so1]\n\t"
                "vpmuldq %[c3], %[o], %[p]\n\t"
                "vpaddd %[p], %[so2], %[so2]\n\t"
                "vpsrlq $32, %[o], %[o]\n\t"
                "vpmuldq %[c1], %[o], %[o]\n\t"
                "vpaddd %[o], %[ss], %[ss]\n\t"
                "vmovdqu %[ve], %[e]\n\t"
                "vpmuldq %[c0], %[e], %[e]\n\t"
                "vpaddd %[e], %[se], %[se]"
                : [se] "+x"(se), [ss] "+x"(ss), [so1] "+x"(so1), [so2] "+x"(so2), [e] "=&x"(e), [o] "=&x"(o),
                  [p] "=&x"(p)
                : [ve] "m"(*(const __m256i_u*)(v + 4 + 16 * i)), [vo] "m"(*(const __m256i_u*)(v + 5 + 16 * i)),
                  [c0] "m"(*(const __m256i*)c[0]), [c1] "m"(*(const __m256i*)c[1]),
                  [c2] "m"(*(const __m256i*)c[2]), [c3] "m"(*(const __m256i*)c[3]));
    }
    /* the high words: E's and the first O's interleaved are 0+ 1+ 2+ 3+ 4 5- 6- 7-, S's and the
     * second O's 6+ 7+ (0) 5+ 2- 3- 0- 1-, in reverse order of their 64-bit lanes 0- 1- 2- 3- (0)
     * 5+ 6+ 7+; the terms with v[12 - n] subtracted in samples 0-3 (modulo 2^32, as the 32-bit
     * window's subtraction) */
    const __m256i h1 = _mm256_blend_epi32(_mm256_srli_epi64(se, 32), so1, 0xAA);
    const __m256i h2 = _mm256_blend_epi32(_mm256_srli_epi64(ss, 32), so2, 0xAA);
    const __m256i h2r = _mm256_permute4x64_epi64(h2, _MM_SHUFFLE(0, 1, 2, 3));
    const __m256i s = _mm256_add_epi32(h1, _mm256_sign_epi32(h2r, _mm256_setr_epi32(-1, -1, -1, -1, 1, 1, 1, 1)));
    /* floor(s / 256), limited to -32768..32767 */
    const __m256i q = _mm256_srai_epi32(s, kFxDataFrac);
    _mm_storeu_si128((__m128i*)pcm, _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
}

/* fx_mul(k, x) in the 8 lanes of x, for any coefficient k. */
HOST_AVX2 inline __m256i avx2_mul_k(__m256i x, __m256i k)
{
    const __m256i pe = _mm256_mul_epi32(x, k);
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), k);
    return _mm256_blend_epi32(_mm256_srli_epi64(pe, 16), _mm256_slli_epi64(po, 16), 0xAA);
}

/* 8 x 8 transpose of the ints in x[0..7] (rows) into columns. */
HOST_AVX2 inline void avx2_transpose8(__m256i* x)
{
    __m256i t[8], u[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; j += 2) {
        t[j] = _mm256_unpacklo_epi32(x[j], x[j + 1]);
        t[j + 1] = _mm256_unpackhi_epi32(x[j], x[j + 1]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; j += 4) {
        u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
        u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
        u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
        u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 4; j++) {
        x[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
        x[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    }
}

/* The largest and the smallest value seen, lane by lane: magnitude_bits grows with v for v >= 0
 * and falls with v for v < 0, so its largest value over a set is that of its largest or its
 * smallest member. */
struct Avx2Range {
    __m256i hi, lo;
};

HOST_AVX2 inline void avx2_range_add(Avx2Range& r, __m256i v)
{
    r.hi = _mm256_max_epi32(r.hi, v);
    r.lo = _mm256_min_epi32(r.lo, v);
}

/* The largest magnitude_bits of the values seen. */
HOST_AVX2 inline unsigned avx2_range_bound(const Avx2Range& r)
{
    const __m256i mh = _mm256_xor_si256(r.hi, _mm256_srai_epi32(r.hi, 31));
    const __m256i ml = _mm256_xor_si256(r.lo, _mm256_srai_epi32(r.lo, 31));
    const __m256i mm = _mm256_max_epu32(mh, ml);
    __m128i m4 = _mm_max_epu32(_mm256_castsi256_si128(mm), _mm256_extracti128_si256(mm, 1));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, _MM_SHUFFLE(1, 0, 3, 2)));
    m4 = _mm_max_epu32(m4, _mm_shuffle_epi32(m4, _MM_SHUFFLE(2, 3, 0, 1)));
    return (unsigned)_mm_cvtsi128_si32(m4);
}

/* fdct8fx_q of 8 rows (32 ints apart) at once, the lanes being the rows: the same products and
 * sums. Returns false, having written nothing, when an input lies beyond the data limit (fdct8fx_q
 * then limits them one row at a time); else adds every output to range. */
HOST_AVX2 bool fdct8_avx2(const int* rows, int (*out)[8], Avx2Range& range)
{
    __m256i x[8];
    {
        Avx2Range in;
        in.hi = in.lo = x[0] = _mm256_loadu_si256((const __m256i*)rows);
#pragma GCC unroll 8
        for (int j = 1; j < 8; j++) {
            x[j] = _mm256_loadu_si256((const __m256i*)(rows + 32 * j));
            avx2_range_add(in, x[j]);
        }
        const __m256i out_of_range = _mm256_or_si256(_mm256_cmpgt_epi32(in.hi, _mm256_set1_epi32(kFxDataLimit)),
                                                     _mm256_cmpgt_epi32(_mm256_set1_epi32(-kFxDataLimit), in.lo));
        if (!_mm256_testz_si256(out_of_range, out_of_range)) {
            return false;
        }
    }
    avx2_transpose8(x); /* now x[j]: input j of the 8 rows */
    const int* k = coef32fx;
    const __m256i k28 = _mm256_set1_epi32(k[28]), k29 = _mm256_set1_epi32(k[29]), k30 = _mm256_set1_epi32(k[30]);
    const __m256i a0 = _mm256_add_epi32(x[0], x[7]), a1 = _mm256_add_epi32(x[1], x[6]);
    const __m256i a2 = _mm256_add_epi32(x[2], x[5]), a3 = _mm256_add_epi32(x[3], x[4]);
    const __m256i a4 = avx2_mul_k(_mm256_sub_epi32(x[0], x[7]), _mm256_set1_epi32(k[24]));
    const __m256i a5 = avx2_mul_k(_mm256_sub_epi32(x[1], x[6]), _mm256_set1_epi32(k[25]));
    const __m256i a6 = avx2_mul_k(_mm256_sub_epi32(x[2], x[5]), _mm256_set1_epi32(k[26]));
    const __m256i a7 = avx2_mul_k(_mm256_sub_epi32(x[3], x[4]), _mm256_set1_epi32(k[27]));
    const __m256i b0 = _mm256_add_epi32(a0, a3), b1 = _mm256_add_epi32(a1, a2);
    const __m256i b2 = avx2_mul_k(_mm256_sub_epi32(a0, a3), k28);
    const __m256i b3 = avx2_mul_k(_mm256_sub_epi32(a1, a2), k29);
    const __m256i b4 = _mm256_add_epi32(a4, a7), b5 = _mm256_add_epi32(a5, a6);
    const __m256i b6 = avx2_mul_k(_mm256_sub_epi32(a4, a7), k28);
    const __m256i b7 = avx2_mul_k(_mm256_sub_epi32(a5, a6), k29);
    const __m256i c0 = _mm256_add_epi32(b0, b1), c1 = avx2_mul_k(_mm256_sub_epi32(b0, b1), k30);
    const __m256i c2 = _mm256_add_epi32(b2, b3), c3 = avx2_mul_k(_mm256_sub_epi32(b2, b3), k30);
    const __m256i c4 = _mm256_add_epi32(b4, b5), c5 = avx2_mul_k(_mm256_sub_epi32(b4, b5), k30);
    const __m256i c6 = _mm256_add_epi32(b6, b7), c7 = avx2_mul_k(_mm256_sub_epi32(b6, b7), k30);
    /* recombination, as fdct8fx_q */
    const __m256i t5 = _mm256_add_epi32(c6, c7);
    __m256i y[8] = {c0, _mm256_add_epi32(c4, t5), _mm256_add_epi32(c2, c3), _mm256_add_epi32(t5, c5),
                    c1, _mm256_add_epi32(c5, c7), c3, c7};
    Avx2Range rg = range;
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        avx2_range_add(rg, y[j]);
    }
    range = rg;
    avx2_transpose8(y);
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        _mm256_storeu_si256((__m256i*)out[j], y[j]);
    }
    return true;
}

/* sbt_layer3 with the AVX2 transforms and window. Returns false, having run the transforms into
 * blocks and bounded the values in *bound but no window, for a granule that needs the 64-bit sums
 * or values too large to scale (rare), or whose position the synthesis never leaves. */
HOST_AVX2 bool sbt_layer3_avx2(const int* rows, short* pcm, int (*blocks)[8], unsigned* bound)
{
    Avx2Range range;
    range.hi = range.lo = _mm256_setzero_si256(); /* 0 adds nothing: magnitude_bits(0) = 0 */
    /* rows 0-7, 8-15 and 10-17: rows 10-15 twice, the same values */
    static const int first_rows[3] = {0, 8, 10};
    for (int r : first_rows) {
        if (!fdct8_avx2(rows + 32 * r, blocks + r, range)) {
            for (int j = 0; j < 8; j++) {
                fdct8fx_q(rows + 32 * (r + j), blocks[r + j]);
                avx2_range_add(range, _mm256_loadu_si256((const __m256i*)blocks[r + j]));
            }
        }
    }
    for (int k = 0; k < 128; k += 8) {
        avx2_range_add(range, _mm256_loadu_si256((const __m256i*)(vbuffx + k)));
    }
    const unsigned m = avx2_range_bound(range);
    *bound = m;
    if ((vbuf_pos & ~120) != 0) {
        return false;
    }
    if (!avx2_window_current()) {
        scaled_window_make();
    }
    const ScaledWindow& sw = scaled_window;
    if (!sums_within(sw.gain, m, 2147483647LL) || !values_scale(m, sw.value_shift)) {
        return false;
    }
    avx2_window_make(sw);
    const __m128i shift = _mm_cvtsi32_si128(sw.value_shift);
    /* The granule's history as one straight line of scaled values, newest first: block r at
     * line + 136 - 8 r, and the ring's 120 entries behind the first block's position (d = 8..127
     * entries on) at line + 136 + d. A block's window reads the entries 4 to 124 on from its own
     * position, so every block is stored once and no index needs reducing. */
    alignas(32) int line[264];
    const int p0 = vbuf_pos;
    for (int d = 120; d >= 8; d -= 8) {
        const __m256i x = _mm256_sll_epi32(_mm256_loadu_si256((const __m256i*)(vbuffx + ((p0 + d) & 127))), shift);
        _mm256_store_si256((__m256i*)(line + 136 + d), x);
    }
    for (int r = 0; r < 18; r++) {
        const __m256i x = _mm256_loadu_si256((const __m256i*)blocks[r]);
        _mm256_storeu_si256((__m256i*)(vbuffx + ((p0 - 8 * r) & 127)), x);
        _mm256_store_si256((__m256i*)(line + 136 - 8 * r), _mm256_sll_epi32(x, shift));
    }
    vbuf_pos = (p0 - 8 * 18) & 127;
    for (int r = 0; r < 18; r++) {
        const int* const v = line + 136 - 8 * r;
        /* v4-v11 and v5-v12 from the block's values and those of the block behind it, each
         * loaded whole as it was stored: a load of 8 ints at v + 4 or v + 5 straddles two
         * stores, and waits until both have left the store buffer where these take the stored
         * values straight from it */
        const __m256i here = _mm256_load_si256((const __m256i*)v);
        const __m256i behind = _mm256_load_si256((const __m256i*)(v + 8));
        const __m256i a0 = _mm256_permute2x128_si256(here, behind, 0x21);
        window8_avx2(v, a0, _mm256_alignr_epi8(behind, a0, 4), pcm + 8 * r);
    }
    return true;
}
#endif

void sbt_layer3(const int* rows, short* pcm)
{
    /* all 18 transforms first (they depend on the rows only), to bound the granule's ring */
    int blocks[18][8];
    unsigned m = 0; /* every value the windows read is at most m + 1 in magnitude */
#if defined(__SSE2__)
    /* the host's vector paths, when the processor has them and nothing lowered the level */
    int simd = host_simd::level();
    if (simd >= host_simd::kAvx2) {
        if (sbt_layer3_avx2(rows, pcm, blocks, &m)) {
            return;
        }
        simd = host_simd::kSse2; /* the rest as the SSE2 level does it */
    } else {
#else
    {
#endif
        int r = 0;
#if defined(__SSE2__)
        for (; simd >= host_simd::kSse2 && r + 4 <= 18; r += 4) {
            if (!fdct8_simd4(rows + 32 * r, blocks + r)) {
                for (int j = 0; j < 4; j++) {
                    fdct8fx_q(rows + 32 * (r + j), blocks[r + j]);
                }
            }
        }
#endif
        for (; r < 18; r++) {
            fdct8fx_q(rows + 32 * r, blocks[r]);
        }
        for (r = 0; r < 18; r++) {
            for (int k = 0; k < 8; k++) {
                const unsigned a = magnitude_bits(blocks[r][k]);
                m = a > m ? a : m;
            }
        }
        for (int k = 0; k < 128; k++) {
            const unsigned a = magnitude_bits(vbuffx[k]);
            m = a > m ? a : m;
        }
    }
    if ((vbuf_pos & ~120) != 0) { /* not a position the synthesis leaves: the general window */
        for (int r = 0; r < 18; r++) {
            for (int k = 0; k < 8; k++) {
                vbuffx[vbuf_pos + k] = blocks[r][k];
            }
            window8_fx(vbuffx, vbuf_pos, pcm + 8 * r);
            vbuf_pos = (vbuf_pos - 8) & 127;
        }
        return;
    }
    scaled_window_make();
    const ScaledWindow& sw = scaled_window; /* the static itself: its address is a constant */
    const long long gain = sw.gain;
    if (sums_within(gain, m, 2147483647LL)) {
#if defined(__SSE2__)
        if (simd >= host_simd::kSse2) {
            /* the SSE2 window limits every sample, which changes none that needs no limiting */
            simd_window_make();
            run_blocks<SimdSum>(blocks, pcm);
            return;
        }
#endif
        const bool full = !sums_within(gain, m, (32768LL << kFxDataFrac) - 1);
        if (!values_scale(m, sw.value_shift)) {
            if (full) {
                run_blocks<NarrowSum>(blocks, pcm);
            } else {
                run_blocks<Narrow16Sum>(blocks, pcm);
            }
        } else if (full) {
            run_blocks<NarrowSum, true>(blocks, pcm, sw.w, sw.value_shift);
        } else {
            run_blocks<Narrow16Sum, true>(blocks, pcm, sw.w, sw.value_shift);
        }
    } else {
        run_blocks<WideSum>(blocks, pcm);
    }
}

} /* namespace */
extern "C" {

void sbt_layer3_mono(float* sample, short* pcm, int)
{
    sbt_layer3(reinterpret_cast<const int*>(sample), pcm);
}

void sbt_layer3_stereo(float* sample, short* pcm, int)
{
    sbt_layer3(reinterpret_cast<const int*>(sample), pcm);
}

#define SBT_NOTHING(name) \
    void name(float*, short*, int) {}
SBT_NOTHING(sbt_mono_L3)
SBT_NOTHING(sbt_dual_L3)
SBT_NOTHING(sbt16_mono_L3)
SBT_NOTHING(sbt16_dual_L3)
SBT_NOTHING(sbt8_mono_L3)
SBT_NOTHING(sbt8_dual_L3)
SBT_NOTHING(sbtB_mono_L3)
SBT_NOTHING(sbtB_dual_L3)
SBT_NOTHING(sbtB16_mono_L3)
SBT_NOTHING(sbtB16_dual_L3)
SBT_NOTHING(sbtB8_mono_L3)
SBT_NOTHING(sbtB8_dual_L3)
#undef SBT_NOTHING

} /* extern "C" */
