/* The host's AVX2 synthesis of Layers I and II (csbt.cpp's sbt_l12): eight rows' transforms at
 * once and the window eight samples a vector, the same products and sums as the camera's code, so
 * the same samples. Compiled for AVX2 (this file only); it runs only when the table of
 * host_simd.h names it. Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbt_l12.h"
#include "player/decoder/host/csbt_line.h"
#include "player/decoder/host/synth_avx2.h"
#include "player/decoder/host/wing.h"

namespace {

using l12_synth::synth;

/* The window's taps (synth_avx2.h) from the camera's window table, whose terms that samples 0-3
 * subtract are negated already: every product is added, the high word of the 64-bit product of
 * a ring value and a Q2.30 coefficient, as window8_l12 forms it. */
struct L12Window {
    synth_avx2::WindowTaps taps;
    unsigned version; /* the synth.version these were made with */
    bool made;        /* zero at start-up, as every static */
};
L12Window l12_window;

void l12_window_make()
{
    L12Window& t = l12_window;
    if (t.made && t.version == synth.version) {
        return;
    }
    /* synth.win: sample 0 at 2 i (v[4 + 16 i]) and 2 i + 1 (v[12 + 16 i]); samples n and 8 - n
     * (n = 1..3) at 16 + 32 (n - 1) + 4 i: n with v[4 + n + 16 i], n with v[12 - n + 16 i], 8 - n
     * with each; sample 4 at 112 + i (v[8 + 16 i]) */
    const int* w = synth.win;
    for (int i = 0; i < 8; i++) {
        const int* n1 = w + 16 + 4 * i;
        const int* n2 = w + 48 + 4 * i;
        const int* n3 = w + 80 + 4 * i;
        const int c[4][4] = {
            {w[2 * i], n2[0], w[112 + i], n2[3]}, /* E: v4 v6 v8 v10 */
            {n2[2], 0, n2[1], w[2 * i + 1]},       /* S: v6 v8 v10 v12 */
            {n1[0], n3[0], n3[3], n1[3]},          /* O: v5 v7 v9 v11 */
            {n1[2], n3[2], n3[1], n1[1]},          /* O */
        };
        synth_avx2::window_tap_set(t.taps, i, c);
    }
    t.version = synth.version;
    t.made = true;
}

/* Input x of 8 rows (64 words apart) for the transform, lane k input k: subband k of a
 * one-channel row, or the two channels' sum of subband k halved ((a + b) >> 1, wrapping). */
template <bool two_channels>
inline __m256i row_input(const int* row)
{
    const __m256i a = _mm256_loadu_si256((const __m256i*)row);
    if (!two_channels) {
        return a;
    }
    const __m256i b = _mm256_loadu_si256((const __m256i*)(row + 8));
    /* hadd: a0+a1 a2+a3 b0+b1 b2+b3 | a4+a5 a6+a7 b4+b5 b6+b7; then the 64-bit lanes 0 2 1 3 */
    const __m256i s = _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_srai_epi32(s, 1);
}

struct Avx2 {
    enum { kRows = 8 };

    static void prepare() { l12_window_make(); }

    /* The transforms of rows r..r+7 (of 64 words) into the line: block j at line + base - 8 j. */
    template <bool two_channels>
    __attribute__((always_inline)) static void transform(const int* rows, int r, int* line, int base)
    {
        __m256i x[8], y[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            x[j] = row_input<two_channels>(rows + 64 * (r + j));
        }
        synth_avx2::transpose8(x);
        synth_avx2::dct8<29>(x, synth.dct, y); /* mul_q29's products */
        synth_avx2::transpose8(y);
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            _mm256_store_si256((__m256i*)(line + base - 8 * (r + j)), y[j]);
        }
    }

    /* The window of the block at v in the line. */
    __attribute__((always_inline)) static void window(const int* v, short* pcm)
    {
        /* v4-v11 and v5-v12 from the block's values and those of the block behind it, each
         * loaded whole as it was stored (a load straddling two stores waits for both) */
        const __m256i here = _mm256_load_si256((const __m256i*)v);
        const __m256i behind = _mm256_load_si256((const __m256i*)(v + 8));
        const __m256i a0 = _mm256_permute2x128_si256(here, behind, 0x21);
        __m256i first, second;
        synth_avx2::window_sums(l12_window.taps, v, a0, _mm256_alignr_epi8(behind, a0, 4), &first, &second);
        /* the sum from half a unit of the output plus the mean of the floored products (8 of
         * them for sample 4, 16 for the others), shifted down and limited to -32768..32767 */
        const __m256i round = _mm256_setr_epi32(264, 264, 264, 264, 260, 264, 264, 264);
        const __m256i q = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(first, second), round), 9);
        _mm_storeu_si128((__m128i*)pcm, _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    }
};

} // namespace

namespace host_wing {

bool sbt_l12_avx2(const int* rows, short* pcm, int n, int two_channels)
{
    return csbt_line::run<Avx2>(rows, pcm, n, two_channels);
}

} // namespace host_wing
