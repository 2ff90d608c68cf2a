/* The host's SSE2 synthesis of Layer III (csbtL3.cpp's granule): four rows' transforms at a
 * time and the 32-bit window in four lanes, the same products and sums as the camera's code, so
 * the same samples; the granules the camera's code takes the 64-bit or the general window for
 * take those. Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/synth_sse2.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The 32-bit window: synth_sse2.h's window_sums with wincoeffx and the shift of 16, the same
 * products and the same sums modulo 2^32 as window8_rolled<NarrowSum> (the terms with
 * v[12 - n] subtracted in samples 0-3), so the same samples; sample 4 is summed alone. */
struct SimdWindow {
    synth_sse2::WindowTaps taps;
    unsigned version; /* the ScaledWindow version these were made with */
    bool made;        /* zero at start-up, as every static */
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
    synth_sse2::window_taps_clear(t.taps);
    for (int i = 0; i < 8; i++) {
        for (int n = 0; n < 4; n++) {
            /* sample n: + w[64 n + 2 i] v[4 + n + 16 i], - w[64 n + 2 i + 1] v[12 - n + 16 i];
             * sample 8 - n: + w[64 n + 15 - 2 i] v[4 + n + 16 i], + w[64 n + 14 - 2 i] v[12 - n + 16 i] */
            synth_sse2::window_tap_set(t.taps, i, n, w[64 * n + 2 * i], w[64 * n + 2 * i + 1],
                                       n ? w[64 * n + 15 - 2 * i] : 0, n ? w[64 * n + 14 - 2 * i] : 0, true);
        }
    }
    t.version = scaled_window.version;
    t.made = true;
}

__attribute__((always_inline)) inline void window8_simd(const int* v, short* pcm)
{
    __m128i s_a, s_b; /* samples 0, 1, 2, 3 and -, 7, 6, 5 */
    synth_sse2::window_sums<16, true>(simd_window.taps, v, &s_a, &s_b);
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
    synth_sse2::transpose4(x0, x1, x2, x3); /* now xm: input m of the four rows */
    synth_sse2::transpose4(x4, x5, x6, x7);
    const __m128i x[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
    __m128i y[8];
    synth_sse2::dct8<16>(x, k + 24, y); /* fx_mul's products */
    __m128i y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3], y4 = y[4], y5 = y[5], y6 = y[6], y7 = y[7];
    synth_sse2::transpose4(y0, y1, y2, y3);
    synth_sse2::transpose4(y4, y5, y6, y7);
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
