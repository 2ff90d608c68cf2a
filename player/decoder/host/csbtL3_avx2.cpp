/* The host's AVX2 synthesis of Layer III (csbtL3.cpp's granule): eight rows' transforms at once
 * and the 32-bit window eight samples a vector, the same products and sums as the camera's code;
 * the granules it does not take go on as the SSE2 level takes them. Compiled for AVX2 (this
 * file only); it runs only when the table of host_simd.h names it.
 * Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/synth_avx2.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The window (synth_avx2.h's window_sums) with the one-multiply products of ScaledWindow (its
 * coefficients, the ring's values shifted by value_shift): floor(w v / 2^16) is the high word of
 * the 64-bit product, so its sums are those of window8_rolled<NarrowSum>, the terms with
 * v[12 - n] subtracted in samples 0-3. */
struct Avx2Window {
    synth_avx2::WindowTaps taps; /* the scaled coefficients */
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
        synth_avx2::window_tap_set(t.taps, i, c);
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
    __m256i h1, h2r;
    synth_avx2::window_sums(avx2_window.taps, v, a0, b0, &h1, &h2r);
    const __m256i s = _mm256_add_epi32(h1, _mm256_sign_epi32(h2r, _mm256_setr_epi32(-1, -1, -1, -1, 1, 1, 1, 1)));
    /* floor(s / 256), limited to -32768..32767 */
    const __m256i q = _mm256_srai_epi32(s, kFxDataFrac);
    _mm_storeu_si128((__m128i*)pcm, _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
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
    synth_avx2::transpose8(x); /* now x[j]: input j of the 8 rows */
    __m256i y[8];
    synth_avx2::dct8<16>(x, coef32fx + 24, y); /* fx_mul's products */
    Avx2Range rg = range;
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        avx2_range_add(rg, y[j]);
    }
    range = rg;
    synth_avx2::transpose8(y);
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
