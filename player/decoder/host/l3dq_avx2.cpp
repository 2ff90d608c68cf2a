/* The host's AVX2 dequantisation of Layer III's long bands (l3dq.cpp), eight lines at a time.
 * Compiled for AVX2 (this file only). Module code of the player's MPEG audio decoder (host build
 * only). */
#include <immintrin.h>

#include "player/decoder/cupl3.h"
#include "player/decoder/host/wing.h"
#include "player/decoder/l3dq_line.h"

using namespace l3_dequant;

namespace {

/* The host's long bands eight lines at a time (AVX2), the same integers as dequant_value: each
 * line's quarter step and shift come from per-line copies of its band's (bands of 4 lines and
 * more share vectors), the mantissa and the power of two are gathered from the tables, the
 * multiply-high is two 32 x 32 -> 64 products (even and odd lines), and the shift by t - 1 gives
 * 0 from t = 33 up by itself (a count of 32 or more clears the lane). A group that holds a
 * magnitude of 512 or more goes through dequant_value line by line; one whose magnitudes are all
 * below 16 takes the tables' entries by permutes. */
int pow43_e32[514]; /* pow43_e as words, for the gathers; made at the first call */
bool pow43_e32_made;

} // namespace

namespace host_wing {

/* The long bands from band 0 on, up to the one that reaches the line limit, as dequant's loop
 * takes them: returns the line after the last band taken, the last band holding a value in
 * *last_band (unchanged when there is none). */
int dequant_long_avx2(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                      int* last_band, int sh)
{
    if (!pow43_e32_made) {
        for (int i = 0; i < 514; i++) {
            pow43_e32[i] = pow43_e[i];
        }
        pow43_e32_made = true;
    }
    /* each band's quarter step and shift to its lines (8 lines of slack) */
    alignas(32) static unsigned line_g[576 + 8];
    alignas(32) static int line_tb[576 + 8];
    int line = 0;
    int nb = 0;
    while (nb < long_bands) {
        const int Q = global - step * (pre[nb] + (sf[nb] & 31));
        const __m256i gq = _mm256_set1_epi32((int)quarter_steps[Q & 3]);
        const __m256i tq = _mm256_set1_epi32(30 - (Q >> 2));
        const int n = nBand[0][nb];
        for (int k = 0; k < n && line + k < 576; k += 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(line_g + line + k), gq);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(line_tb + line + k), tq);
        }
        line += n;
        nb++;
        if (line >= limit) break;
    }
    const int end = line < 576 ? line : 576;
    last_band_holding(x, end, nBand[0], nb, last_band);
    const __m256i one = _mm256_set1_epi32(1), five = _mm256_set1_epi32(5);
    const __m256i lim = _mm256_set1_epi32(kFxLineLimit);
    const __m256i high = _mm256_set1_epi32(~511);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    /* the tables' first 16 entries, for groups whose magnitudes are all below 16 (most of the
     * lines of music): two permutes and a blend instead of a gather */
    const __m256i m_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pow43_m));
    const __m256i m_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pow43_m + 8));
    const __m256i e_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pow43_e32));
    const __m256i e_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pow43_e32 + 8));
    const __m256i small = _mm256_set1_epi32(~15), seven = _mm256_set1_epi32(7);
    for (int k = 0; k < end; k += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k));
        if (_mm256_testz_si256(v, v)) {
            continue; /* eight zeros stay zeros */
        }
        const __m256i a = _mm256_abs_epi32(v);
        if (!_mm256_testz_si256(a, high)) { /* a magnitude (unsigned) of 512 or more */
            const int n = end - k < 8 ? end - k : 8;
            for (int l = 0; l < n; l++) {
                if (x[k + l] != 0) {
                    x[k + l] = twice(dequant_value(x[k + l], line_g[k + l], line_tb[k + l]), sh);
                }
            }
            continue;
        }
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line_g + k));
        const __m256i tb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line_tb + k));
        __m256i m, e;
        if (_mm256_testz_si256(a, small)) {
            const __m256i upper = _mm256_cmpgt_epi32(a, seven);
            m = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(m_lo, a), _mm256_permutevar8x32_epi32(m_hi, a), upper);
            e = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(e_lo, a), _mm256_permutevar8x32_epi32(e_hi, a), upper);
        } else {
            m = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pow43_m), a, 4);
            e = _mm256_i32gather_epi32(pow43_e32, a, 4);
        }
        const __m256i t = _mm256_sub_epi32(tb, e);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(m, g), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(g, 32));
        const __m256i h = _mm256_blend_epi32(even, odd, 0xAA);
        __m256i r = _mm256_srlv_epi32(h, _mm256_sub_epi32(t, one));
        r = _mm256_srli_epi32(_mm256_add_epi32(r, one), 1);
        r = _mm256_min_epi32(r, lim);
        r = _mm256_blendv_epi8(r, lim, _mm256_cmpgt_epi32(five, t)); /* t < 5: the limit */
        r = _mm256_sign_epi32(r, v);                                 /* and 0 where v is 0 */
        r = _mm256_sll_epi32(r, _mm_cvtsi32_si128(sh));
        if (end - k < 8) { /* lines from end on keep what they hold */
            const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(end - k), lane);
            r = _mm256_blendv_epi8(v, r, keep);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + k), r);
    }
    return line;
}

} // namespace host_wing
