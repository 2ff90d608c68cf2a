/* The host's SSE2 synthesis of Layers I and II (csbt.cpp's sbt_l12): four rows' transforms at
 * once and the window in four lanes, the same products and sums as the camera's code, so the same
 * samples. Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbt_l12.h"
#include "player/decoder/host/csbt_line.h"
#include "player/decoder/host/synth_sse2.h"
#include "player/decoder/host/wing.h"

namespace {

using l12_synth::synth;

/* The window's taps (synth_sse2.h) from the camera's window table: its Q2.30 coefficients are
 * the window's Q16.16 ones times 2^14, so each multiply-high, floor(v w 2^14 / 2^32), is
 * floor(v w / 2^18), the products of window_sums<18> with the Q16.16 coefficients; the terms
 * that samples 0-3 subtract are negated in the table already, so every product is added. */
struct Sse2Window {
    synth_sse2::WindowTaps taps;
    synth_sse2::Dct8Coefs dct; /* synth.dct's */
    unsigned version; /* the synth.version these were made with */
    bool made;        /* zero at start-up, as every static */
};
Sse2Window sse2_window;

/* synth.win: sample 0 at 2 i and 2 i + 1; samples n and 8 - n (n = 1..3) at 16 + 32 (n - 1) + 4 i:
 * n with v[4 + n + 16 i], n with v[12 - n + 16 i], 8 - n with each; sample 4 at 112 + i. */
void sse2_window_make()
{
    Sse2Window& t = sse2_window;
    if (t.made && t.version == synth.version) {
        return;
    }
    const int* w = synth.win;
    synth_sse2::window_taps_clear(t.taps);
    for (int i = 0; i < 8; i++) {
        synth_sse2::window_tap_set(t.taps, i, 0, w[2 * i] >> 14, w[2 * i + 1] >> 14, 0, 0);
        for (int n = 1; n < 4; n++) {
            const int* c = w + 16 + 32 * (n - 1) + 4 * i;
            synth_sse2::window_tap_set(t.taps, i, n, c[0] >> 14, c[1] >> 14, c[2] >> 14, c[3] >> 14);
        }
    }
    synth_sse2::dct8_coefs<29>(synth.dct, &t.dct);
    t.version = synth.version;
    t.made = true;
}

/* Inputs 0-3 (lo) and 4-7 (hi) of a row for the transform: subband k of a one-channel row, or
 * the two channels' sum of subband k halved ((a + b) >> 1, wrapping). */
template <bool two_channels>
inline void row_input(const int* row, __m128i& lo, __m128i& hi)
{
    if (!two_channels) {
        lo = _mm_loadu_si128((const __m128i*)row);
        hi = _mm_loadu_si128((const __m128i*)(row + 4));
        return;
    }
    auto pairs = [](const int* p) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)p));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(p + 4)));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_srai_epi32(_mm_add_epi32(even, odd), 1);
    };
    lo = pairs(row);
    hi = pairs(row + 8);
}

struct Sse2 {
    enum { kRows = 4 };

    static void prepare() { sse2_window_make(); }

    /* The transforms of rows r..r+3 (of 64 words) into the line: block j at line + base - 8 j. */
    template <bool two_channels>
    __attribute__((always_inline)) static void transform(const int* rows, int r, int* line, int base)
    {
        __m128i x[8], y[8];
        for (int j = 0; j < 4; j++) {
            row_input<two_channels>(rows + 64 * (r + j), x[j], x[4 + j]);
        }
        synth_sse2::transpose4(x[0], x[1], x[2], x[3]); /* now x[m]: input m of the four rows */
        synth_sse2::transpose4(x[4], x[5], x[6], x[7]);
        synth_sse2::dct8<29>(x, sse2_window.dct, y); /* mul_q29's products */
        synth_sse2::transpose4(y[0], y[1], y[2], y[3]);
        synth_sse2::transpose4(y[4], y[5], y[6], y[7]);
        for (int j = 0; j < 4; j++) {
            int* const out = line + base - 8 * (r + j);
            _mm_store_si128((__m128i*)out, y[j]);
            _mm_store_si128((__m128i*)(out + 4), y[4 + j]);
        }
    }

    /* The window of the block at v in the line. */
    __attribute__((always_inline)) static void window(const int* v, short* pcm)
    {
        __m128i s_a, s_b; /* samples 0, 1, 2, 3 and -, 7, 6, 5 */
        synth_sse2::window_sums<18>(sse2_window.taps, v, &s_a, &s_b);
        unsigned s4 = 0;
        for (int i = 0; i < 8; i++) {
            s4 += (unsigned)(int)(((long long)v[8 + 16 * i] * synth.win[112 + i]) >> 32);
        }
        /* samples 4, 5, 6, 7 */
        const __m128i hi = _mm_or_si128(_mm_slli_si128(_mm_shuffle_epi32(s_b, _MM_SHUFFLE(0, 1, 2, 3)), 4),
                                        _mm_cvtsi32_si128((int)s4));
        /* the sums from half a unit of the output plus the mean of the floored products (8 of
         * them for sample 4, 16 for the others), shifted down and limited to -32768..32767 */
        const __m128i lo_q = _mm_srai_epi32(_mm_add_epi32(s_a, _mm_set1_epi32(264)), 9);
        const __m128i hi_q = _mm_srai_epi32(_mm_add_epi32(hi, _mm_setr_epi32(260, 264, 264, 264)), 9);
        _mm_storeu_si128((__m128i*)pcm, _mm_packs_epi32(lo_q, hi_q));
    }
};

} // namespace

namespace host_wing {

bool sbt_l12_sse2(const int* rows, short* pcm, int n, int two_channels)
{
    return csbt_line::run<Sse2>(rows, pcm, n, two_channels);
}

} // namespace host_wing
