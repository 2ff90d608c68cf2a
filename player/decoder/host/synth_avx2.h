/* The AVX2 pieces of the host's two syntheses: the 8 x 8 transpose and the 8-point transform of
 * eight rows at once with its products' shift as a parameter, which both use (csbtL3_avx2.cpp for
 * Layer III, csbt_avx2.cpp for Layers I and II), and the 8-sample window's products and sums
 * (Layers I and II; Layer III's window takes its products in 16-bit halves, synth_sse2.h's).
 * Everything has internal linkage and is compiled for AVX2 only by the files that include it.
 * Module code of the player's MPEG audio decoder (host build only). */
#ifndef PLAYER_DECODER_HOST_SYNTH_AVX2_H
#define PLAYER_DECODER_HOST_SYNTH_AVX2_H

#include <immintrin.h>

namespace synth_avx2 {

/* floor(x k / 2^shift) modulo 2^32 in the 8 lanes of x, for any coefficient k (the low word of
 * the 64-bit product shifted down). */
template <int shift>
static inline __m256i mul_k(__m256i x, __m256i k)
{
    const __m256i pe = _mm256_mul_epi32(x, k);
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), k);
    return _mm256_blend_epi32(_mm256_srli_epi64(pe, shift), _mm256_slli_epi64(po, 32 - shift), 0xAA);
}

/* 8 x 8 transpose of the ints in x[0..7] (rows) into columns. */
static inline void transpose8(__m256i* x)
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

/* The 8-point transform of the synthesis (butterflies of 8, 4 and 2, then the recombination) of
 * 8 rows at once: x[j] holds input j of each row (a lane a row), y[j] gets output j. k: the
 * butterflies' 7 coefficients (sizes 8, 4, 2); every product is mul_k<shift>, every sum wraps,
 * as the camera's transforms do. */
template <int shift>
static inline void dct8(const __m256i* x, const int* k, __m256i* y)
{
    const __m256i k4 = _mm256_set1_epi32(k[4]), k5 = _mm256_set1_epi32(k[5]), k6 = _mm256_set1_epi32(k[6]);
    const __m256i a0 = _mm256_add_epi32(x[0], x[7]), a1 = _mm256_add_epi32(x[1], x[6]);
    const __m256i a2 = _mm256_add_epi32(x[2], x[5]), a3 = _mm256_add_epi32(x[3], x[4]);
    const __m256i a4 = mul_k<shift>(_mm256_sub_epi32(x[0], x[7]), _mm256_set1_epi32(k[0]));
    const __m256i a5 = mul_k<shift>(_mm256_sub_epi32(x[1], x[6]), _mm256_set1_epi32(k[1]));
    const __m256i a6 = mul_k<shift>(_mm256_sub_epi32(x[2], x[5]), _mm256_set1_epi32(k[2]));
    const __m256i a7 = mul_k<shift>(_mm256_sub_epi32(x[3], x[4]), _mm256_set1_epi32(k[3]));
    const __m256i b0 = _mm256_add_epi32(a0, a3), b1 = _mm256_add_epi32(a1, a2);
    const __m256i b2 = mul_k<shift>(_mm256_sub_epi32(a0, a3), k4);
    const __m256i b3 = mul_k<shift>(_mm256_sub_epi32(a1, a2), k5);
    const __m256i b4 = _mm256_add_epi32(a4, a7), b5 = _mm256_add_epi32(a5, a6);
    const __m256i b6 = mul_k<shift>(_mm256_sub_epi32(a4, a7), k4);
    const __m256i b7 = mul_k<shift>(_mm256_sub_epi32(a5, a6), k5);
    const __m256i c0 = _mm256_add_epi32(b0, b1), c1 = mul_k<shift>(_mm256_sub_epi32(b0, b1), k6);
    const __m256i c2 = _mm256_add_epi32(b2, b3), c3 = mul_k<shift>(_mm256_sub_epi32(b2, b3), k6);
    const __m256i c4 = _mm256_add_epi32(b4, b5), c5 = mul_k<shift>(_mm256_sub_epi32(b4, b5), k6);
    const __m256i c6 = _mm256_add_epi32(b6, b7), c7 = mul_k<shift>(_mm256_sub_epi32(b6, b7), k6);
    /* the recombination */
    const __m256i t5 = _mm256_add_epi32(c6, c7);
    y[0] = c0;
    y[1] = _mm256_add_epi32(c4, t5);
    y[2] = _mm256_add_epi32(c2, c3);
    y[3] = _mm256_add_epi32(t5, c5);
    y[4] = c1;
    y[5] = _mm256_add_epi32(c5, c7);
    y[6] = c3;
    y[7] = c7;
}

/* The window's coefficients. For tap i (0..7) the window multiplies the 8 values from v4
 * (all + 16 i) and the 8 from v5 as they lie, without rearranging them: vpmuldq multiplies the
 * even words into 64-bit lanes, so the values at v4 give v4 v6 v8 v10 (E), those at v5 give
 * v5 v7 v9 v11 (O) and, shifted down one word, v6 v8 v10 v12 (S). These hold every value of the
 * tap's 15 products: E and S each once, O twice (the two samples that use each of v5, v7, v9,
 * v11), and v8 a second time in S with a zero coefficient. The four sums, one a vector (E, S, O,
 * O), lane by lane hold
 *     E: 0+ 2+ 4 6-        S: 6+ (0) 2- 0-        O: 1+ 3+ 5- 7-        O: 7+ 5+ 3- 1-
 * (the sample whose product it sums; + the one with v[4 + n], - the one with v[12 - n]).
 * c[i][sum][lane]: the coefficient of that product, in the even words. */
struct WindowTaps {
    alignas(32) int c[8][4][8];
};

/* Sets tap i from its 16 coefficients, c[sum][lane] as above. */
static inline void window_tap_set(WindowTaps& t, int i, const int (*c)[4])
{
    for (int k = 0; k < 4; k++) {
        for (int l = 0; l < 4; l++) {
            t.c[i][k][2 * l] = c[k][l];
            t.c[i][k][2 * l + 1] = 0;
        }
    }
}

/* The window's products of one block, summed: v is the block's position in a line of values
 * (older blocks at higher addresses, 124 values on from v readable); a0 and b0 are tap 0's
 * values v4-v11 and v5-v12, which straddle the block and the one behind it, so the caller loads
 * them from the two as they were stored. Each product is the high word of the 64-bit product of
 * a value and a coefficient; the sums add high words modulo 2^32. Out: *first, lane n the sum of
 * sample n's "+" products (as E and the first O hold them, interleaved: 0+ 1+ 2+ 3+ 4 5- 6- 7-);
 * *second, lane n the sum of its other products (S's and the second O's, interleaved, their
 * 64-bit lanes reversed: 0- 1- 2- 3- (0) 5+ 6+ 7+). */
static inline void window_sums(const WindowTaps& t, const int* v, __m256i a0, __m256i b0, __m256i* first,
                               __m256i* second)
{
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
    /* the high words, interleaved; the even words are dropped */
    *first = _mm256_blend_epi32(_mm256_srli_epi64(se, 32), so1, 0xAA);
    const __m256i h2 = _mm256_blend_epi32(_mm256_srli_epi64(ss, 32), so2, 0xAA);
    *second = _mm256_permute4x64_epi64(h2, _MM_SHUFFLE(0, 1, 2, 3));
}

} // namespace synth_avx2

#endif
