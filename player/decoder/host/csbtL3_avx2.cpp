/* The host's AVX2 synthesis of Layer III (csbtL3.cpp's granule): eight rows' transforms at once
 * and the 32-bit window with its products in 16-bit halves, eight samples a vector, the same
 * products and sums as the camera's code; the granules it does not take go on as the SSE2 level
 * takes them. Compiled for AVX2 (this file only); it runs only when the table of host_simd.h
 * names it.
 * Module code of the player's MPEG audio decoder (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/synth_avx2.h"
#include "player/decoder/host/synth_sse2.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The 32-bit window in 16-bit halves (synth_sse2.h's split_*, the products and sums of
 * csbtL3_sse2.cpp's split window, so the same samples) with both of its rows in one vector: the
 * low half samples 0-3 (row a: + x, - y), the high half samples 4, 7, 6, 5 (row c: + x, + y for
 * 8 - n; its lane 0, sample 4, has v[8 + 16 i] in y's place and no x). Each of a tap's rows is
 * sixteen halves, the words of synth_sse2::SplitRow for rows a and c side by side. */
struct SplitTap8 {
    alignas(32) short lin[16];
    alignas(32) short flo[16];
    alignas(32) short hlo[16];
    alignas(32) short hhi[16];
};
struct SplitWindow8 {
    SplitTap8 taps[8];
    alignas(32) short sgn[16]; /* the floor terms' signs, the same in every tap */
    bool usable; /* every coefficient |w| <= 2^30, its low word not -2^15 (split_low2), high parts
                  * (|w| >= 2^15) in taps 3 and 4 only */
    unsigned version; /* the ScaledWindow version these were made with */
    bool made;        /* zero at start-up, as every static */
};
SplitWindow8 split8;

/* Called after scaled_window_make (sw), whose version tells whether wincoeffx changed. */
void split8_make(const ScaledWindow& sw)
{
    SplitWindow8& t = split8;
    if (t.made && t.version == sw.version) {
        return;
    }
    t.usable = synth_sse2::split_coefs_usable(sw.from, kWindowCoefs);
    for (int i = 0; i < 8; i++) {
        synth_sse2::SplitRow a, c;
        synth_sse2::split_window_tap(wincoeffx, i, a, c);
        SplitTap8& tap = t.taps[i];
        for (int k = 0; k < 8; k++) {
            tap.lin[k] = a.lin[k], tap.lin[8 + k] = c.lin[k];
            tap.flo[k] = a.flo[k], tap.flo[8 + k] = c.flo[k];
            tap.hlo[k] = a.hlo[k], tap.hlo[8 + k] = c.hlo[k];
            tap.hhi[k] = a.hhi[k], tap.hhi[8 + k] = c.hhi[k];
            t.sgn[k] = a.sgn[k], t.sgn[8 + k] = c.sgn[k];
        }
        /* the standard's window has high parts in taps 3 and 4 only, which split8_block takes */
        t.usable &= i == 3 || i == 4 || (synth_sse2::split_row_low(a) && synth_sse2::split_row_low(c));
    }
    t.version = sw.version;
    t.made = true;
}

/* True when split8 and scaled_window were made from the coefficients that the window reads now
 * (scaled_window_make's check, on 9 vectors). */
inline bool split8_current()
{
    const ScaledWindow& sw = scaled_window;
    if (!split8.made || !sw.made || split8.version != sw.version) {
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

/* The values of a tap in halves, both rows: the low half lane n holds x = v[4 + n + 16 i] and
 * row a's y = v[12 - n + 16 i], the high half x and row c's y (v[8 + 16 i] in lane 0). */
struct SplitGroup8 {
    __m256i lo, hi;
};

inline __m256i ld16(const short* p)
{
    return _mm256_load_si256((const __m256i*)p);
}

/* The groups of a granule, as csbtL3_sse2.cpp's split_groups: its history as 33 chunks of 8
 * values, newest first, chunk j block 17 - j (j <= 17) or the ring's entry 8 (j - 17) on from the
 * first block's position; group k reads x = chunk k's values 4-7 and y = chunk k + 1's values 4,
 * 3, 2, 1 (row a) and 0, 3, 2, 1 (row c). Then the ring takes the granule's blocks, the last 16
 * of them being what stays. */
__attribute__((always_inline)) inline void split8_groups(int (*blocks)[8], SplitGroup8* g)
{
    const int p0 = vbuf_pos;
    const __m256i y_order = _mm256_setr_epi32(4, 3, 2, 1, 0, 3, 2, 1);
    const __m256i half = _mm256_set1_epi32(0x8000);
    /* group k of x (chunk k's values 4-7) and y (from chunk k + 1's values, c) */
    auto group = [&](int k, const int* x4, const int* c) {
        const __m256i x = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)x4));
        const __m256i y = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)c), y_order);
        /* x's halves in the low words, y's in the high words; the high half (v + 2^15) >> 16,
         * so that the low one is v's low word read as signed */
        g[k].lo = _mm256_blend_epi16(x, _mm256_slli_epi32(y, 16), 0xAA);
        g[k].hi = _mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(x, half), 16), _mm256_add_epi32(y, half), 0xAA);
    };
    for (int k = 0; k < 17; k++) { /* chunks 0-17: blocks 17-0 */
        group(k, blocks[17 - k] + 4, blocks[16 - k]);
    }
    group(17, blocks[0] + 4, vbuffx + ((p0 + 8) & 127));
    for (int k = 18; k < 32; k++) { /* chunks 18-32: the ring's entries 8-120 on */
        group(k, vbuffx + ((p0 + 8 * (k - 17)) & 127) + 4, vbuffx + ((p0 + 8 * (k - 16)) & 127));
    }
    for (int r = 2; r < 18; r++) {
        _mm256_storeu_si256((__m256i*)(vbuffx + ((p0 - 8 * r) & 127)), _mm256_loadu_si256((const __m256i*)blocks[r]));
    }
    vbuf_pos = (p0 - 8 * 18) & 127;
}

/* The windows of two blocks, the first of whose tap 0 reads group g[0] (tap i g[2 i]), the second
 * the group before it (tap i g[2 i - 1]): synth_sse2's split_low2 of taps 2 j and 2 j + 1, then
 * the high parts, lane by lane as csbtL3_sse2.cpp's split_block, each coefficient loaded once for
 * both blocks. The samples go to pcm (the first block's), then pcm + 8. */
__attribute__((always_inline)) inline void split8_blocks(const SplitGroup8* g, short* pcm)
{
    const SplitWindow8& t = split8;
    const SplitGroup8* const h = g - 1;
    __m256i sa = _mm256_setzero_si256(), sb = sa;
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        const SplitTap8 &t0 = t.taps[i], &t1 = t.taps[i + 1];
        {
            const __m256i k0 = ld16(t0.flo), k1 = ld16(t1.flo);
            const __m256i fa = _mm256_add_epi16(_mm256_mulhi_epi16(k0, g[2 * i].lo), _mm256_mulhi_epi16(k1, g[2 * i + 2].lo));
            const __m256i fb = _mm256_add_epi16(_mm256_mulhi_epi16(k0, h[2 * i].lo), _mm256_mulhi_epi16(k1, h[2 * i + 2].lo));
            sa = _mm256_add_epi32(sa, _mm256_madd_epi16(fa, ld16(t.sgn)));
            sb = _mm256_add_epi32(sb, _mm256_madd_epi16(fb, ld16(t.sgn)));
        }
        __asm__("" : "+x"(sa), "+x"(sb)); /* a step at a time: more at once need more registers */
        {
            const __m256i k0 = ld16(t0.lin), k1 = ld16(t1.lin);
            sa = _mm256_add_epi32(sa, _mm256_add_epi32(_mm256_madd_epi16(k0, g[2 * i].hi), _mm256_madd_epi16(k1, g[2 * i + 2].hi)));
            sb = _mm256_add_epi32(sb, _mm256_add_epi32(_mm256_madd_epi16(k0, h[2 * i].hi), _mm256_madd_epi16(k1, h[2 * i + 2].hi)));
        }
        __asm__("" : "+x"(sa), "+x"(sb));
    }
    /* the high parts, which only taps 3 and 4 have (split8_make) */
    {
        const __m256i k0 = ld16(t.taps[3].hlo), k1 = ld16(t.taps[4].hlo);
        sa = _mm256_add_epi32(sa, _mm256_add_epi32(_mm256_madd_epi16(k0, g[6].lo), _mm256_madd_epi16(k1, g[8].lo)));
        sb = _mm256_add_epi32(sb, _mm256_add_epi32(_mm256_madd_epi16(k0, h[6].lo), _mm256_madd_epi16(k1, h[8].lo)));
    }
    __asm__("" : "+x"(sa), "+x"(sb));
    {
        const __m256i k0 = ld16(t.taps[3].hhi), k1 = ld16(t.taps[4].hhi);
        const __m256i ha = _mm256_add_epi32(_mm256_madd_epi16(k0, g[6].hi), _mm256_madd_epi16(k1, g[8].hi));
        const __m256i hb = _mm256_add_epi32(_mm256_madd_epi16(k0, h[6].hi), _mm256_madd_epi16(k1, h[8].hi));
        sa = _mm256_add_epi32(sa, _mm256_slli_epi32(ha, 16));
        sb = _mm256_add_epi32(sb, _mm256_slli_epi32(hb, 16));
    }
    /* floor(s / 256), limited to -32768..32767, in order: the packed words are samples 0-3 of
     * each block, then 4, 7, 6, 5 of each */
    const __m256i p = _mm256_packs_epi32(_mm256_srai_epi32(sa, kFxDataFrac), _mm256_srai_epi32(sb, kFxDataFrac));
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, /* */
                                           0, 1, 6, 7, 4, 5, 2, 3, 8, 9, 14, 15, 12, 13, 10, 11);
    const __m256i q = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(p, order), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256((__m256i*)pcm, q);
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
 * or values too large to split (rare), or whose position the synthesis never leaves. */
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
    if (!split8_current()) {
        scaled_window_make();
    }
    const ScaledWindow& sw = scaled_window;
    split8_make(sw);
    if (!split8.usable || m >= (1u << 30) || !sums_within(sw.gain, m, 2147483647LL)) {
        return false;
    }
    SplitGroup8 g[32];
    split8_groups(blocks, g);
    for (int r = 0; r < 18; r += 2) {
        /* the blocks' groups from an address the compiler cannot relate to the last blocks':
         * else it keeps the groups that the next blocks share with these, spilling them */
        const SplitGroup8* gr = g + 17 - r;
        __asm__("" : "+r"(gr));
        split8_blocks(gr, pcm + 8 * r);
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
