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
 * A band with tb in 17..32 (c in 1..16: music's bands) has k in 1..27 and results at most the
 * limit (as in l3dq.cpp): 2^k is the product 2^c x 2^pow43_e[a]. Any other band limits k to
 * 0..28, makes 2^k from a float's exponent, and sets k > 28 and values above it to the limit.
 * Each line's {mantissa, 2^exponent or exponent} is one 8-byte entry, two lines' entries one
 * vector whose even words the multiply takes. The bands are taken one at a time, four lines a
 * vector and the last two of a band whose width is not a multiple of four as a half vector; a
 * group that holds a magnitude of 512 or more goes through dequant_value line by line. */
struct Entry {
    unsigned m;
    int e;
};
alignas(16) Entry pow43_mp[512]; /* {m, 2^e} */
alignas(16) Entry pow43_me[512]; /* {m, e}; both made at the first call */
bool pow43_made;

inline __m128i pair(const Entry* t, unsigned a0, unsigned a1)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + a0)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + a1)));
}

/* The band's constants: g = {g, 0, g, 0}; p = {2^c, 0, 2^c, 0} (music's bands) or c = {c, c, c, c}
 * (the others). */
struct Band {
    __m128i g, p, c;
};

/* Two lines: me = {m0, e0, m1, e1} (2^e or e); returns {?, r0', ?, r1'} with r' the result before
 * the rounding shift, and k in the odd words of *k (general only). */
template <bool general>
__attribute__((always_inline)) inline __m128i two_lines(__m128i me, const Band& b, __m128i* k)
{
    const __m128i h = _mm_srli_epi64(_mm_mul_epu32(me, b.g), 32);
    if (!general) {
        return _mm_mul_epu32(h, _mm_mul_epu32(_mm_srli_epi64(me, 32), b.p));
    }
    *k = _mm_add_epi32(me, b.c);
    /* k within -64..75: 16-bit limits keep a 32-bit lane's value */
    const __m128i kc = _mm_max_epi16(_mm_min_epi16(*k, _mm_set1_epi32(28)), _mm_setzero_si128());
    const __m128i p = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(kc, _mm_set1_epi32(127)), 23)));
    return _mm_mul_epu32(h, _mm_srli_epi64(p, 32));
}

inline __m128i odd_words(__m128i lo, __m128i hi)
{
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
}

/* Four lines at x (two when half: the upper two lanes are 0 and not stored), each result times
 * 2^sh, the band's tb for the lines of 512 and more; returns the lines' values (the band's record
 * of whether one is not 0). A line of 0 takes the tables' entry 0, {0, 2^0} and {0, -100}, which
 * gives 0 in either loop. */
template <bool general, bool half, int sh>
__attribute__((always_inline)) inline __m128i four_lines(int* x, const Band& b, int tb)
{
    const Entry* table = general ? pow43_me : pow43_mp;
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))
                           : _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i sgn = _mm_srai_epi32(v, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sgn), sgn);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, _mm_set1_epi32(~511)), zero)) != 0xFFFF) {
        /* a magnitude (unsigned) of 512 or more */
        for (int l = 0; l < (half ? 2 : 4); l++) {
            if (x[l] != 0) x[l] = twice(dequant_value(x[l], (unsigned)_mm_cvtsi128_si32(b.g), tb), sh);
        }
        return v;
    }
    const unsigned a0 = (unsigned)_mm_extract_epi16(a, 0), a1 = (unsigned)_mm_extract_epi16(a, 2);
    __m128i k01, k23 = zero;
    const __m128i r01 = two_lines<general>(pair(table, a0, a1), b, &k01);
    __m128i r23 = zero;
    if (!half) {
        const unsigned a2 = (unsigned)_mm_extract_epi16(a, 4), a3 = (unsigned)_mm_extract_epi16(a, 6);
        r23 = two_lines<general>(pair(table, a2, a3), b, &k23);
    }
    __m128i r = _mm_srli_epi32(_mm_add_epi32(odd_words(r01, r23), _mm_set1_epi32(1)), 1);
    if (general) { /* the limit where k > 28 (t < 5) or the value passes it */
        const __m128i lim = _mm_set1_epi32(kFxLineLimit);
        const __m128i over = _mm_or_si128(_mm_cmpgt_epi32(odd_words(k01, k23), _mm_set1_epi32(28)),
                                          _mm_cmpgt_epi32(r, lim));
        r = _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, lim));
    }
    r = _mm_sub_epi32(_mm_xor_si128(r, sgn), sgn);
    if (sh) r = _mm_add_epi32(r, r);
    if (half) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(x), r);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x), r);
    }
    return v;
}

/* The n lines (n even) of one band at x, each result times 2^sh; returns whether any was not 0. */
template <bool general, int sh>
bool band_lines(int* x, int n, const Band& b, int tb)
{
    __m128i any = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= n; k += 4) any = _mm_or_si128(any, four_lines<general, false, sh>(x + k, b, tb));
    if (k < n) any = _mm_or_si128(any, four_lines<general, true, sh>(x + k, b, tb));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
}

template <int sh>
bool band(int* x, int n, unsigned g, int c, int tb)
{
    Band b;
    b.g = _mm_setr_epi32((int)g, 0, (int)g, 0);
    if ((unsigned)(c - 1) <= 15u) {
        b.p = _mm_setr_epi32(1 << c, 0, 1 << c, 0);
        return band_lines<false, sh>(x, n, b, tb);
    }
    /* beyond -64..64 every line is 0 or the limit all the same */
    b.c = _mm_set1_epi32(c < -64 ? -64 : c > 64 ? 64 : c);
    return band_lines<true, sh>(x, n, b, tb);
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
        pow43_mp[0] = Entry{0, 1};
        pow43_me[0] = Entry{0, -100};
        pow43_made = true;
    }
    int line = 0;
    for (int nb = 0; nb < long_bands;) {
        const int Q = global - step * (pre[nb] + (sf[nb] & 31));
        const unsigned g = quarter_steps[Q & 3];
        const int c = 3 + (Q >> 2), tb = 30 - (Q >> 2); /* c = 33 - tb */
        const int n = line + nBand[0][nb] <= 576 ? nBand[0][nb] : 576 - line;
        if (sh ? band<1>(x + line, n, g, c, tb) : band<0>(x + line, n, g, c, tb)) *last_band = nb;
        line += nBand[0][nb++];
        if (line >= limit) break;
    }
    return line;
}

} // namespace host_wing
