/* The host's SSE2 alias butterflies of Layer III's hybrid filter bank (hwin.cpp's antialias), the
 * same products and sums as the camera's code, and the sum of two channels' lines (sum_f_bands).
 * Module code of the player's MPEG audio decoder (host build only). */
#include <emmintrin.h>

#include "player/decoder/host/wing.h"
#include "player/decoder/hwin.h"

namespace {

/* fx_mul30 in four lanes, for any signs (SSE2 multiplies unsigned words only): with c' = c + 2^31
 * and x' = x + 2^31, c x = c'x' - 2^31 (c' + x') + 2^62, so floor((c x + 2^29) / 2^30) is
 * floor((c'x' + 2^29) / 2^30) - 2 (c' + x') + 2^32, whose low word is the low word of
 * ((c'x' + 2^29) >> 30) minus 2 (c + x). ce, co: c' of lanes 0, 2 and 1, 3 in words 0 and 2;
 * c2: 2c by lane. */
struct Mul30 {
    __m128i ce, co, c2;
};

inline Mul30 mul30_make(const int* c, int stride) {
    alignas(16) unsigned e[4] = {(unsigned)c[0] ^ 0x80000000u, 0, (unsigned)c[2 * stride] ^ 0x80000000u, 0};
    alignas(16) unsigned o[4] = {(unsigned)c[stride] ^ 0x80000000u, 0, (unsigned)c[3 * stride] ^ 0x80000000u, 0};
    alignas(16) unsigned d[4];
    for (int k = 0; k < 4; k++) d[k] = 2u * (unsigned)c[k * stride];
    return Mul30{_mm_load_si128((const __m128i*)e), _mm_load_si128((const __m128i*)o),
                 _mm_load_si128((const __m128i*)d)};
}

inline __m128i mul30(const Mul30& m, __m128i x) {
    const __m128i round = _mm_set_epi32(0, 1 << 29, 0, 1 << 29);
    const __m128i xo = _mm_xor_si128(x, _mm_set1_epi32((int)0x80000000u));
    const __m128i e = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(xo, m.ce), round), 30);
    const __m128i o = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(xo, 32), m.co), round), 30);
    const __m128i lanes = _mm_unpacklo_epi32(_mm_shuffle_epi32(e, _MM_SHUFFLE(3, 1, 2, 0)),
                                             _mm_shuffle_epi32(o, _MM_SHUFFLE(3, 1, 2, 0)));
    return _mm_sub_epi32(lanes, _mm_add_epi32(m.c2, _mm_add_epi32(x, x)));
}

inline __m128i reversed(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }

} // namespace

namespace host_wing {

/* The eight butterflies of a boundary as two vectors of four, the same products as the camera's
 * code. */
void antialias_sse2(int* x, int n) {
    const Mul30 cs0 = mul30_make(&csafx[0][0], 2), ca0 = mul30_make(&csafx[0][1], 2);
    const Mul30 cs1 = mul30_make(&csafx[4][0], 2), ca1 = mul30_make(&csafx[4][1], 2);
    for (int b = 1; b <= n; b++) {
        int* at = x + 18 * b;
        /* lane i: lo[-i] = at[-1 - i], hi[i] = at[i]; i = 0..3, then 4..7 */
        const __m128i a0 = reversed(_mm_loadu_si128((const __m128i*)(at - 4)));
        const __m128i c0 = _mm_loadu_si128((const __m128i*)at);
        const __m128i a1 = reversed(_mm_loadu_si128((const __m128i*)(at - 8)));
        const __m128i c1 = _mm_loadu_si128((const __m128i*)(at + 4));
        const __m128i lo0 = _mm_sub_epi32(mul30(cs0, a0), mul30(ca0, c0));
        const __m128i hi0 = _mm_add_epi32(mul30(cs0, c0), mul30(ca0, a0));
        const __m128i lo1 = _mm_sub_epi32(mul30(cs1, a1), mul30(ca1, c1));
        const __m128i hi1 = _mm_add_epi32(mul30(cs1, c1), mul30(ca1, a1));
        _mm_storeu_si128((__m128i*)(at - 4), reversed(lo0));
        _mm_storeu_si128((__m128i*)at, hi0);
        _mm_storeu_si128((__m128i*)(at - 8), reversed(lo1));
        _mm_storeu_si128((__m128i*)(at + 4), hi1);
    }
}

/* a[i] + b[i], wrapping as fx_add, four lines a vector */
void sum_lines_sse2(int* a, const int* b, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_add_epi32(_mm_loadu_si128((const __m128i*)(a + i)),
                                        _mm_loadu_si128((const __m128i*)(b + i)));
        _mm_storeu_si128((__m128i*)(a + i), s);
    }
    for (; i < n; i++) a[i] = (int)((unsigned)a[i] + (unsigned)b[i]);
}

} // namespace host_wing
