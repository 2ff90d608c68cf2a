/* The host's SSE2 synthesis of Layer III (csbtL3.cpp's granule): four rows' transforms at a
 * time and the 32-bit window in four lanes with its products in 16-bit halves, the same products
 * and sums as the camera's code, so the same samples; the granules the camera's code takes the
 * 64-bit or the general window for take those. Module code of the player's MPEG audio decoder
 * (host build only). */
#include <immintrin.h>

#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host/synth_sse2.h"
#include "player/decoder/host/wing.h"

using namespace l3_synth;

namespace {

/* The 32-bit window in 16-bit halves (synth_sse2.h's split_*): the same products as
 * window8_rolled<NarrowSum> (the terms with v[12 - n] subtracted in samples 0-3) and the same
 * sums modulo 2^32, so the same samples. Tap i of a block reads, lane n = 0..3, x = v[4 + n +
 * 16 i] and y = v[12 - n + 16 i]: row a sums samples 0-3 (+ x, - y), row c samples 4, 7, 6, 5
 * (+ x, + y for 8 - n; lane 0, sample 4, has v[8 + 16 i] in y's place and no x). */
struct SplitWindow {
    struct Tap {
        synth_sse2::SplitRow a, c;
    } taps[8];
    int high[8]; /* the taps whose rows have high parts (|w| >= 2^15), high_taps of them */
    int high_taps;
    bool usable;      /* every coefficient |w| <= 2^30, its low word not -2^15 (split_low2) */
    unsigned version; /* the ScaledWindow version these were made with */
    bool made;        /* zero at start-up, as every static */
};
SplitWindow split_window;

/* Called after scaled_window_make, whose version tells whether wincoeffx changed. */
void split_window_make()
{
    SplitWindow& t = split_window;
    if (t.made && t.version == scaled_window.version) {
        return;
    }
    t.usable = synth_sse2::split_coefs_usable(scaled_window.from, kWindowCoefs);
    t.high_taps = 0;
    for (int i = 0; i < 8; i++) {
        SplitWindow::Tap& tap = t.taps[i];
        synth_sse2::split_window_tap(wincoeffx, i, tap.a, tap.c);
        if (!synth_sse2::split_row_low(tap.a) || !synth_sse2::split_row_low(tap.c)) {
            t.high[t.high_taps++] = i;
        }
    }
    t.version = scaled_window.version;
    t.made = true;
}

/* The values of a tap in halves: a block's tap i reads x from group k = 17 - r + 2 i (r the
 * block) in both rows, y in row a, y or v[8] (lane 0) in row c. */
struct SplitGroup {
    __m128i lo_a, hi_a, lo_c, hi_c;
};

/* The groups of a granule: its history as 33 chunks of 8 values, newest last, chunk j block 17 - j
 * (j <= 17) or the ring's entry 8 (j - 17) on from the first block's position; group k reads x =
 * chunk k's values 4-7 and y = chunk k + 1's values 4, 3, 2, 1 (v[8] its value 0). Then the ring
 * takes the granule's blocks, the last 16 of them being what stays. */
__attribute__((always_inline)) inline void split_groups(int (*blocks)[8], SplitGroup* g)
{
    const int p0 = vbuf_pos;
    const int* chunk[33];
    for (int j = 0; j < 33; j++) {
        chunk[j] = j <= 17 ? blocks[17 - j] : vbuffx + ((p0 + 8 * (j - 17)) & 127);
    }
    for (int k = 0; k < 32; k++) {
        const int* b = chunk[k + 1];
        const __m128i x = _mm_loadu_si128((const __m128i*)(chunk[k] + 4));
        const __m128i y_a = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(b + 1)), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128i y_c = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)b), _MM_SHUFFLE(1, 2, 3, 0));
        synth_sse2::split_pair(x, y_a, &g[k].lo_a, &g[k].hi_a);
        synth_sse2::split_pair(x, y_c, &g[k].lo_c, &g[k].hi_c);
    }
    for (int r = 2; r < 18; r++) {
        int* const ring = vbuffx + ((p0 - 8 * r) & 127);
        _mm_storeu_si128((__m128i*)ring, _mm_loadu_si128((const __m128i*)blocks[r]));
        _mm_storeu_si128((__m128i*)(ring + 4), _mm_loadu_si128((const __m128i*)(blocks[r] + 4)));
    }
    vbuf_pos = (p0 - 8 * 18) & 127;
}

/* The window of the block whose tap 0 reads group g[0] (tap i g[2 i]). */
__attribute__((always_inline)) inline void split_block(const SplitGroup* g, short* pcm)
{
    const SplitWindow& t = split_window;
    __m128i s_a = _mm_setzero_si128(), s_c = s_a; /* samples 0, 1, 2, 3 and 4, 7, 6, 5 */
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        const SplitGroup &g0 = g[2 * i], &g1 = g[2 * i + 2];
        const SplitWindow::Tap &t0 = t.taps[i], &t1 = t.taps[i + 1];
        s_a = _mm_add_epi32(s_a, synth_sse2::split_low2(g0.lo_a, g0.hi_a, t0.a, g1.lo_a, g1.hi_a, t1.a));
        s_c = _mm_add_epi32(s_c, synth_sse2::split_low2(g0.lo_c, g0.hi_c, t0.c, g1.lo_c, g1.hi_c, t1.c));
        __asm__("" : "+x"(s_a), "+x"(s_c));
    }
    __m128i h_a = _mm_setzero_si128(), h_c = h_a;
    auto high = [&](int i) {
        synth_sse2::split_high(g[2 * i].lo_a, g[2 * i].hi_a, t.taps[i].a, &s_a, &h_a);
        synth_sse2::split_high(g[2 * i].lo_c, g[2 * i].hi_c, t.taps[i].c, &s_c, &h_c);
    };
    if (t.high_taps == 2) { /* the standard's window: taps 3 and 4 */
        high(t.high[0]);
        high(t.high[1]);
    } else {
        for (int j = 0; j < t.high_taps; j++) {
            high(t.high[j]);
        }
    }
    s_a = _mm_add_epi32(s_a, _mm_slli_epi32(h_a, 16));
    s_c = _mm_add_epi32(s_c, _mm_slli_epi32(h_c, 16));
    const __m128i hi = _mm_shuffle_epi32(s_c, _MM_SHUFFLE(1, 2, 3, 0)); /* samples 4, 5, 6, 7 */
    /* floor(s / 256), limited to -32768..32767 */
    const __m128i out = _mm_packs_epi32(_mm_srai_epi32(s_a, kFxDataFrac), _mm_srai_epi32(hi, kFxDataFrac));
    _mm_storeu_si128((__m128i*)pcm, out);
}

/* fdct8fx_q of four rows (32 ints apart) at once, the lanes being the rows: the same products
 * and sums (c: coef32fx's 7 coefficients, each positive). Returns false, having written
 * nothing, when an input lies beyond the data limit (fdct8fx_q then limits them one row at a
 * time). */
__attribute__((always_inline)) inline bool fdct8_simd4(const int* rows, int (*out)[8],
                                                       const synth_sse2::Dct8Coefs& c)
{
    __m128i x[8];
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        x[j] = _mm_loadu_si128((const __m128i*)(rows + 32 * j));
        x[4 + j] = _mm_loadu_si128((const __m128i*)(rows + 32 * j + 4));
    }
    /* v + L + 2^31 > 2L + 2^31 (signed, wrapping) where v lies outside -L..L */
    const __m128i to = _mm_set1_epi32((int)(0x80000000u + kFxDataLimit));
    const __m128i edge = _mm_set1_epi32((int)(0x80000000u + 2u * kFxDataLimit));
    __m128i out_of_range = _mm_cmpgt_epi32(_mm_add_epi32(x[0], to), edge);
#pragma GCC unroll 8
    for (int j = 1; j < 8; j++) {
        out_of_range = _mm_or_si128(out_of_range, _mm_cmpgt_epi32(_mm_add_epi32(x[j], to), edge));
    }
    if (_mm_movemask_epi8(out_of_range) != 0) {
        return false;
    }
    synth_sse2::transpose4(x[0], x[1], x[2], x[3]); /* now x[m]: input m of the four rows */
    synth_sse2::transpose4(x[4], x[5], x[6], x[7]);
    __m128i y[8];
    synth_sse2::dct8<16>(x, c, y); /* fx_mul's products */
    synth_sse2::transpose4(y[0], y[1], y[2], y[3]);
    synth_sse2::transpose4(y[4], y[5], y[6], y[7]);
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        _mm_store_si128((__m128i*)out[j], y[j]);
        _mm_store_si128((__m128i*)(out[j] + 4), y[4 + j]);
    }
    return true;
}

/* True when the granule's windows can be the split window, every value they read at most m + 1
 * in magnitude: a position the synthesis leaves, sums that fit 32 bits, values that split. */
inline bool split_fits(unsigned m)
{
    if ((vbuf_pos & ~120) != 0) {
        return false;
    }
    scaled_window_make();
    split_window_make();
    return split_window.usable && m < (1u << 30) && sums_within(scaled_window.gain, m, 2147483647LL);
}

/* The granule's windows by the split window (split_fits true). Inline in both callers, so that
 * the SSE2 granule is one function (as a call of its own the level ran 6% slower on 128
 * kbit/s, qdec's CPU time). The split window limits every sample, which changes none that needs
 * no limiting. */
__attribute__((always_inline)) inline void split_windows(int (*blocks)[8], short* pcm)
{
    SplitGroup g[32];
    split_groups(blocks, g);
    for (int r = 0; r < 18; r++) {
        split_block(g + 17 - r, pcm + 8 * r);
    }
}

/* The largest magnitude_bits of the granule's values, or a little more: each value's high word
 * h (its value >> 16) bounds it by 2^16 h + 2^16 - 1 for v >= 0, and ~v by 2^16 ~h + 2^16 - 1
 * for v < 0, so the largest h and the largest ~h bound them all (pmaxsw and pminsw on the words,
 * of which the high ones count). */
inline unsigned loose_bound(int (*blocks)[8])
{
    __m128i hi = _mm_loadu_si128((const __m128i*)vbuffx), lo = hi;
    for (int k = 4; k < 128; k += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(vbuffx + k));
        hi = _mm_max_epi16(hi, v);
        lo = _mm_min_epi16(lo, v);
    }
    for (int r = 0; r < 18; r++) {
        for (int k = 0; k < 8; k += 4) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(blocks[r] + k));
            hi = _mm_max_epi16(hi, v);
            lo = _mm_min_epi16(lo, v);
        }
    }
    __m128i h = _mm_srai_epi32(_mm_max_epi16(hi, _mm_xor_si128(lo, _mm_set1_epi32(-1))), 16);
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    return ((unsigned)_mm_cvtsi128_si32(h) << 16) | 0xFFFFu;
}

} // namespace

namespace host_wing {

void sbt_windows_sse2(int (*blocks)[8], unsigned m, short* pcm)
{
    if (split_fits(m)) {
        split_windows(blocks, pcm);
    } else {
        windows(blocks, m, pcm);
    }
}

void sbt_layer3_sse2(const int* rows, short* pcm)
{
    /* all 18 transforms first (they depend on the rows only), to bound the granule's ring; rows
     * 0-3, 4-7, 8-11, 12-15 and 14-17, rows 14 and 15 twice, the same values */
    alignas(16) int blocks[18][8];
    const int* const k = coef32fx + 24;
    bool positive = true;
    for (int i = 0; i < 7; i++) {
        positive &= k[i] >= 0;
    }
    synth_sse2::Dct8Coefs c;
    synth_sse2::dct8_coefs<16>(k, &c);
    static const int first_rows[5] = {0, 4, 8, 12, 14};
    for (int r : first_rows) {
        if (!positive || !fdct8_simd4(rows + 32 * r, blocks + r, c)) {
            for (int j = 0; j < 4; j++) {
                fdct8fx_q(rows + 32 * (r + j), blocks[r + j]);
            }
        }
    }
    /* the loose bound decides where it can; where it cannot, the exact one */
    unsigned m = loose_bound(blocks);
    if (!split_fits(m)) {
        m = granule_bound(blocks);
        if (!split_fits(m)) {
            windows(blocks, m, pcm);
            return;
        }
    }
    split_windows(blocks, pcm);
}

} // namespace host_wing
