/* The host's AVX2 synthesis of Layer III (csbtL3.cpp's granule): eight rows' transforms at once
 * and the 32-bit window eight samples a vector, the same products and sums as the camera's code;
 * the granules it does not take go on as the SSE2 level takes them. Compiled for AVX2 (this
 * file only); it runs only when the table of host_simd.h names it.
 * Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The window: for tap i (0..7) it multiplies the 8 values from v4 (all + 16 i) and the 8 from
 * v5 as they lie, without rearranging them: vpmuldq multiplies the even words into 64-bit lanes,
 * so the values at v4 give v4 v6 v8 v10 (E), those at v5 give v5 v7 v9 v11 (O) and, shifted down
 * one word, v6 v8 v10 v12 (S). These hold every value of the tap's 15 products: E and S each once,
 * O twice (the two samples that use each of v5, v7, v9, v11), and v8 a second time in S with a
 * zero coefficient. The four sums, one a vector (E, S, O, O), lane by lane hold
 *     E: 0+ 2+ 4 6-        S: 6+ (0) 2- 0-        O: 1+ 3+ 5- 7-        O: 7+ 5+ 3- 1-
 * (the sample whose product it sums; + the one with v[4 + n], - the one with v[12 - n], which
 * samples 0-3 subtract and 5-7 add), so that the high words of E and the first O, interleaved,
 * give one term of each sample in order, and those of S and the second O, interleaved and their
 * 64-bit lanes reversed, the other: the products and sums of window8_rolled<NarrowSum>. The
 * products are the one-multiply ones of ScaledWindow (its coefficients, the ring's values
 * shifted by value_shift): floor(w v / 2^16) is the high word of the 64-bit product. Each sum
 * adds whole products with 32-bit additions, so that the odd (high) words sum the high words
 * modulo 2^32, as the 32-bit window does; the even words are dropped at the end. */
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
    int w[264]; /* wincoeffx scaled as the camera's taps are */
    for (int k = 0; k < 264; k++) {
        w[k] = (int)((unsigned)wincoeffx[k] << (16 - sw.value_shift));
    }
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
inline bool avx2_window_current()
{
    const ScaledWindow& sw = scaled_window;
    if (!avx2_window.made || !sw.made || avx2_window.version != sw.version) {
        return false;
    }
    __m256i d = _mm256_setzero_si256();
    for (int n = 0; n < 5; n++) {
        for (int i = 0; i < (n < 4 ? 16 : 8); i += 8) {
            const __m256i a = _mm256_loadu_si256((const __m256i*)(sw.from + 16 * n + i));
            const __m256i b = _mm256_loadu_si256((const __m256i*)(wincoeffx + 64 * n + i));
            d = _mm256_or_si256(d, _mm256_xor_si256(a, b));
        }
    }
    return _mm256_testz_si256(d, d);
}

/* v: the block's position in the granule's line of scaled values (sbt_layer3_avx2); a0 and b0:
 * tap 0's values v4-v11 and v5-v12, which straddle the block just stored and the one before it. */
inline void window8_avx2(const int* v, __m256i a0, __m256i b0, short* pcm)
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
inline __m256i avx2_mul_k(__m256i x, __m256i k)
{
    const __m256i pe = _mm256_mul_epi32(x, k);
    const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), k);
    return _mm256_blend_epi32(_mm256_srli_epi64(pe, 16), _mm256_slli_epi64(po, 16), 0xAA);
}

/* 8 x 8 transpose of the ints in x[0..7] (rows) into columns. */
inline void avx2_transpose8(__m256i* x)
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

inline void avx2_range_add(Avx2Range& r, __m256i v)
{
    r.hi = _mm256_max_epi32(r.hi, v);
    r.lo = _mm256_min_epi32(r.lo, v);
}

/* The largest magnitude_bits of the values seen. */
inline unsigned avx2_range_bound(const Avx2Range& r)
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
bool fdct8_avx2(const int* rows, int (*out)[8], Avx2Range& range)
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

/* The granule with the AVX2 transforms and window. Returns false, having run the transforms into
 * blocks and bounded the values in *bound but no window, for a granule that needs the 64-bit sums
 * or values too large to scale (rare), or whose position the synthesis never leaves. */
bool granule_avx2(const int* rows, short* pcm, int (*blocks)[8], unsigned* bound)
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

} // namespace

namespace host_wing {

void sbt_layer3_avx2(const int* rows, short* pcm)
{
    int blocks[18][8];
    unsigned m = 0;
    if (!granule_avx2(rows, pcm, blocks, &m)) {
        sbt_windows_sse2(blocks, m, pcm); /* the transforms done: the rest as the SSE2 level */
    }
}

} // namespace host_wing
