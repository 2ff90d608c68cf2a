/* The host's SSE2 synthesis of Layer III (csbtL3.cpp's granule): four rows' transforms at a
 * time and the 32-bit window in four lanes, the same products and sums as the camera's code, so
 * the same samples; the granules the camera's code takes the 64-bit or the general window for
 * take those. Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The 32-bit window: the same products and the same sums modulo 2^32 as
 * window8_rolled<NarrowSum>, so the same samples. SSE2 multiplies unsigned 32 x 32 bits only,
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

__attribute__((always_inline)) inline void window8_simd(const int* v, short* pcm)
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

/* The granule's windows as the SSE2 level takes them; inline in both callers, so that the SSE2
 * granule is one function (as a call of its own the level ran 6% slower on 128 kbit/s, qdec's CPU
 * time). */
__attribute__((always_inline)) inline void windows_sse2(int (*blocks)[8], unsigned m, short* pcm)
{
    if ((vbuf_pos & ~120) == 0) {
        scaled_window_make();
        if (sums_within(scaled_window.gain, m, 2147483647LL)) {
            /* the SSE2 window limits every sample, which changes none that needs no limiting */
            simd_window_make();
            run_blocks(blocks, pcm, 0, [](const int* v, short* out) { window8_simd(v, out); });
            return;
        }
    }
    windows(blocks, m, pcm);
}

} // namespace

namespace host_wing {

void sbt_windows_sse2(int (*blocks)[8], unsigned m, short* pcm)
{
    windows_sse2(blocks, m, pcm);
}

void sbt_layer3_sse2(const int* rows, short* pcm)
{
    /* all 18 transforms first (they depend on the rows only), to bound the granule's ring */
    int blocks[18][8];
    int r = 0;
    for (; r + 4 <= 18; r += 4) {
        if (!fdct8_simd4(rows + 32 * r, blocks + r)) {
            for (int j = 0; j < 4; j++) {
                fdct8fx_q(rows + 32 * (r + j), blocks[r + j]);
            }
        }
    }
    for (; r < 18; r++) {
        fdct8fx_q(rows + 32 * r, blocks[r]);
    }
    windows_sse2(blocks, granule_bound(blocks), pcm);
}

} // namespace host_wing
