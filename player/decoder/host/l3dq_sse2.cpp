/* The host's SSE2 dequantisation of Layer III's long bands (l3dq.cpp), four lines a vector, with
 * no branch on a line's value: the processor every host build may assume.
 * Module code of the player's MPEG audio decoder (host build only). */
#include <emmintrin.h>

#include "player/decoder/cupl3.h"
#include "player/decoder/host/wing.h"
#include "player/decoder/l3dq_line.h"

using namespace l3_dequant;

namespace {

/* The same integers as dequant_value, without a gather or a variable shift (SSE2 has neither).
 * For a magnitude a below 512, with t = tb - pow43_e[a], the result is ((h >> (t - 1)) + 1) >> 1
 * for t in 5..32 (h the high word of pow43_m[a] x g), 0 from t = 33 up and the limit below 5.
 * With k = 33 - t = c + pow43_e[a], c = 33 - tb, h >> (t - 1) is the high word of h x 2^k for k
 * in 1..28, and for k <= 0 the high word of h x 1 is 0, which rounds to 0.
 * When every band taken has tb in 17..32 (c in 1..16: music's bands), k is in 1..27 and the result
 * at most the limit (as in l3dq.cpp): 2^k is the product 2^c x 2^pow43_e[a]. Otherwise k is
 * limited to 0..28, 2^k made from a float's exponent, and k > 28 and values above it set to the
 * limit. Each line's {mantissa, 2^exponent or exponent} is one 8-byte entry, two lines' entries
 * one vector whose even words the multiply takes; each line's {g, 2^c or c} likewise.
 * A group that holds a magnitude of 512 or more goes through dequant_value line by line. */
struct Entry {
    unsigned m;
    int e;
};
alignas(16) Entry pow43_mp[512]; /* {m, 2^e} */
alignas(16) Entry pow43_me[512]; /* {m, e}; both made at the first call */
bool pow43_made;

/* The band records of each line: {g, 2^c} or {g, c} (8 lines of slack). */
alignas(16) int line_gc[2 * (576 + 8)];

inline __m128i pair(const Entry* t, unsigned a0, unsigned a1)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + a0)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + a1)));
}

/* Two lines: me = {m0, e0, m1, e1} (2^e or e), gc = {g0, c0, g1, c1} (2^c or c); returns
 * {?, r0', ?, r1'} with r' the result before the rounding shift, and k in the odd words of *k
 * (general only). */
template <bool general>
__attribute__((always_inline)) inline __m128i two_lines(__m128i me, __m128i gc, __m128i* k)
{
    const __m128i h = _mm_srli_epi64(_mm_mul_epu32(me, gc), 32);
    if (!general) {
        return _mm_mul_epu32(h, _mm_mul_epu32(_mm_srli_epi64(me, 32), _mm_srli_epi64(gc, 32)));
    }
    *k = _mm_add_epi32(me, gc);
    /* k within -64..75: 16-bit limits keep a 32-bit lane's value */
    const __m128i kc = _mm_max_epi16(_mm_min_epi16(*k, _mm_set1_epi32(28)), _mm_setzero_si128());
    const __m128i p = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(kc, _mm_set1_epi32(127)), 23)));
    return _mm_mul_epu32(h, _mm_srli_epi64(p, 32));
}

inline __m128i odd_words(__m128i lo, __m128i hi)
{
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
}

/* The lines below end, with line_gc made for the kind of loop. */
template <bool general>
void dequant_lines(int* x, int end, int sh)
{
    const Entry* table = general ? pow43_me : pow43_mp;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    const __m128i lim = _mm_set1_epi32(kFxLineLimit), k_top = _mm_set1_epi32(28);
    const __m128i high = _mm_set1_epi32(~511);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i count = _mm_cvtsi32_si128(sh);
    for (int k = 0; k < end; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
        const __m128i is0 = _mm_cmpeq_epi32(v, zero);
        const __m128i sgn = _mm_srai_epi32(v, 31);
        const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sgn), sgn);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, high), zero)) != 0xFFFF) {
            /* a magnitude (unsigned) of 512 or more */
            const int n = end - k < 4 ? end - k : 4;
            for (int l = 0; l < n; l++) {
                const int* r = line_gc + 2 * (k + l);
                const int c = general ? r[1] : __builtin_ctz((unsigned)r[1]);
                if (x[k + l] != 0) {
                    x[k + l] = twice(dequant_value(x[k + l], (unsigned)r[0], 33 - c), sh);
                }
            }
            continue;
        }
        const unsigned a0 = (unsigned)_mm_extract_epi16(a, 0), a1 = (unsigned)_mm_extract_epi16(a, 2);
        const unsigned a2 = (unsigned)_mm_extract_epi16(a, 4), a3 = (unsigned)_mm_extract_epi16(a, 6);
        __m128i k01, k23;
        const __m128i r01 = two_lines<general>(pair(table, a0, a1),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(line_gc + 2 * k)), &k01);
        const __m128i r23 = two_lines<general>(
            pair(table, a2, a3), _mm_load_si128(reinterpret_cast<const __m128i*>(line_gc + 2 * k + 4)), &k23);
        __m128i r = _mm_srli_epi32(_mm_add_epi32(odd_words(r01, r23), one), 1);
        if (general) { /* the limit where k > 28 (t < 5) or the value passes it */
            const __m128i over = _mm_or_si128(_mm_cmpgt_epi32(odd_words(k01, k23), k_top), _mm_cmpgt_epi32(r, lim));
            r = _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, lim));
        }
        r = _mm_andnot_si128(is0, _mm_sub_epi32(_mm_xor_si128(r, sgn), sgn));
        r = _mm_sll_epi32(r, count);
        if (end - k < 4) { /* lines from end on keep what they hold */
            const __m128i keep = _mm_cmpgt_epi32(_mm_set1_epi32(end - k), lane);
            r = _mm_or_si128(_mm_and_si128(keep, r), _mm_andnot_si128(keep, v));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + k), r);
    }
}

} // namespace

namespace host_wing {

/* The long bands from band 0 on, up to the one that reaches the line limit, as dequant's loop
 * takes them: returns the line after the last band taken, the last band holding a value in
 * *last_band (unchanged when there is none). */
int dequant_long_sse2(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                      int* last_band, int sh)
{
    if (!pow43_made) {
        for (int i = 0; i < 512; i++) {
            pow43_mp[i].m = pow43_me[i].m = pow43_m[i];
            pow43_me[i].e = pow43_e[i];
            pow43_mp[i].e = 1 << pow43_e[i];
        }
        pow43_made = true;
    }
    /* the bands' g and c = 33 - tb, the fast loop's form if every c is in 1..16 */
    int g[22], c[22];
    int nb = 0, line = 0;
    bool general = false;
    while (nb < long_bands) {
        const int Q = global - step * (pre[nb] + (sf[nb] & 31));
        g[nb] = (int)quarter_steps[Q & 3];
        c[nb] = 3 + (Q >> 2);
        general |= (unsigned)(c[nb] - 1) > 15u;
        line += nBand[0][nb++];
        if (line >= limit) break;
    }
    line = 0;
    for (int b = 0; b < nb; b++) {
        int cb = c[b] < -64 ? -64 : c[b] > 64 ? 64 : c[b]; /* beyond, every line is 0 or the limit all the same */
        if (!general) cb = 1 << cb;
        const __m128i gc = _mm_setr_epi32(g[b], cb, g[b], cb);
        const int n = nBand[0][b];
        for (int k = 0; k < n && line + k < 576; k += 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line_gc + 2 * (line + k)), gc);
        }
        line += n;
    }
    const int end = line < 576 ? line : 576;
    last_band_holding(x, end, nBand[0], nb, last_band);
    if (general) {
        dequant_lines<true>(x, end, sh);
    } else {
        dequant_lines<false>(x, end, sh);
    }
    return line;
}

} // namespace host_wing
