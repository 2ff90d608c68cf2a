/* The host's AVX2 dequantisation of Layer III's long bands (l3dq.cpp), eight lines at a time.
 * Compiled for AVX2 (this file only). Module code of the player's MPEG audio decoder (host build
 * only). */
#include <immintrin.h>

#include "player/decoder/cupl3.h"
#include "player/decoder/host/wing.h"
#include "player/decoder/l3dq_line.h"

using namespace l3_dequant;

namespace {

/* The same integers as dequant_value, eight lines a vector, the lines in groups of eight from
 * line 0 whatever the bands (a group holds parts of up to five bands). The bands' quarter steps
 * and shifts are made once a call, a vector for each of five windows of eight bands; a group
 * takes its lines' from its window by a permute, with each line's place in the window from a
 * table of the band layout (made when the widths change: another rate or version). A line's
 * result is ((h >> (t - 1)) + 1) >> 1, h the high word of pow43_m[a] x g and t = tb - pow43_e[a],
 * limited: from t = 33 up the shift by 32 or more clears the lane (0, as dequant_value gives),
 * and below t = 5 a shift count held at 0 or more leaves h >> (t - 1) of at least 2^26
 * (h >= 2^30: both mantissas >= 2^31), which the limit takes; h <= 2^32 - 2, so the + 1 never
 * wraps. In a granule whose bands are all music's (tb 17-31) neither the floor nor the limit is
 * needed. A line of 0 gives 0 (by the sign). The tables' entries come by permutes for a group
 * whose magnitudes are all below 16 (most of the lines of music), else the mantissas by a gather
 * and the exponents by arithmetic; lines of 512 and more take dequant_value after their group
 * (the others by vector with their magnitudes held at 511). */

/* The loop's constants, made at the first call and read from memory as operands (from
 * immediates the compiler builds each with three instructions, in a loop with no vector register
 * to keep them in: the 32-bit host has eight). */
enum { kLimit, kLow4, kLow9, kTop, kThird, kThirdBias, kWords };
struct alignas(32) Constants {
    int w[kWords][8];
    /* pow43_e of 0-15 as bytes in each half; entry 0 is 0, which a lane's high bytes take */
    unsigned char e_small[32];
};
Constants K;
bool K_made;

void make_constants()
{
    const int words[kWords] = {kFxLineLimit, ~15, ~511, 511, 171, 127 * 171};
    for (int i = 0; i < kWords; i++)
        for (int l = 0; l < 8; l++) K.w[i][l] = words[i];
    for (int b = 0; b < 32; b++) K.e_small[b] = pow43_e[b & 15];
    K_made = true;
}

inline __m256i kv(int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(K.w[i])); }
inline __m256i kv(const unsigned char* t) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(t)); }

/* The bands' gains come in five windows of eight bands, from these bands on: a group's bands,
 * at most five (the narrowest band has two lines), lie in the window of the last start at or
 * below its first band. Each window is one vector in memory, which a group reads whole (a read
 * across two of the vectors just written would wait for them to reach the cache). */
constexpr int kWindows = 5;
constexpr int window_start[kWindows] = {0, 4, 8, 12, 14};

/* The per-line tables of one long band layout (the widths nBand[0]). */
struct Layout {
    int widths[22];             /* the widths these were made from */
    int start[23];              /* each band's first line */
    unsigned char band[576];    /* each line's band (22 past the last band) */
    unsigned char window[72];   /* each group's window */
    unsigned char offset[576];  /* each line's band less its group's window's first */
    bool fits;                  /* every group within its window (every table of the standard) */
    bool made;
};
Layout layout;

void make_layout(const int* w)
{
    Layout& L = layout;
    int line = 0;
    for (int b = 0; b < 22; b++) {
        L.widths[b] = w[b];
        L.start[b] = line;
        for (int l = 0; l < w[b] && line + l < 576; l++) L.band[line + l] = (unsigned char)b;
        line += w[b] > 0 ? w[b] : 0;
    }
    L.start[22] = line;
    for (int l = line; l < 576; l++) L.band[l] = 22;
    L.fits = true;
    for (int j = 0; j < 72; j++) {
        int w = kWindows - 1;
        while (window_start[w] > L.band[8 * j]) w--;
        L.window[j] = (unsigned char)w;
        for (int l = 0; l < 8; l++) {
            const int d = L.band[8 * j + l] - window_start[w];
            L.offset[8 * j + l] = (unsigned char)d;
            if (d > 7 || L.band[8 * j + l] > 21) L.fits = false;
        }
    }
    L.made = true;
}

bool layout_current(const int* w)
{
    if (!layout.made) return false;
    const __m256i* a = reinterpret_cast<const __m256i*>(w);
    const __m256i* b = reinterpret_cast<const __m256i*>(layout.widths);
    const __m256i d = _mm256_or_si256(
        _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(b)),
                        _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1))),
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 14)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layout.widths + 14))));
    return _mm256_testz_si256(d, d);
}

/* The quarter step and tb - 1 of the bands of each window. */
struct Gains {
    alignas(32) unsigned g[kWindows][8];
    alignas(32) int tb1[kWindows][8];
};

/* Returns whether every band below nb has tb 17-31, as music's bands have: every magnitude below
 * 512 (pow43_e at most 11) then has t in 6-31, which gives a result within the limit and not 0
 * (h >> 30 is at least 1), and the shift count needs no floor. */
__attribute__((always_inline)) inline bool make_gains(Gains& G, int global, int step, const int* sf, const int* pre,
                                                      int nb)
{
    const __m256i steps = _mm256_setr_epi32((int)quarter_steps[0], (int)quarter_steps[1], (int)quarter_steps[2],
                                            (int)quarter_steps[3], (int)quarter_steps[0], (int)quarter_steps[1],
                                            (int)quarter_steps[2], (int)quarter_steps[3]);
    const __m256i gl = _mm256_set1_epi32(global), f = _mm256_set1_epi32(31);
    const __m128i st = _mm_cvtsi32_si128(step >> 1); /* step 2 or 4: a shift */
    const __m256i t29 = _mm256_set1_epi32(29), t16 = _mm256_set1_epi32(16), t14 = _mm256_set1_epi32(14);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i other = _mm256_setzero_si256();
#pragma GCC unroll 5
    for (int w = 0; w < kWindows; w++) {
        const int at = window_start[w];
        const __m256i s = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sf + at)), f);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pre + at));
        const __m256i q = _mm256_sub_epi32(gl, _mm256_sll_epi32(_mm256_add_epi32(p, s), st));
        /* the permute takes the index's low three bits: Q & 3 of the steps written twice */
        _mm256_store_si256(reinterpret_cast<__m256i*>(G.g[w]), _mm256_permutevar8x32_epi32(steps, q));
        const __m256i tb1 = _mm256_sub_epi32(t29, _mm256_srai_epi32(q, 2));
        _mm256_store_si256(reinterpret_cast<__m256i*>(G.tb1[w]), tb1);
        if (at % 8 == 0 || at == 14) { /* windows 0, 8 and 14 hold every band */
            const __m256i taken = _mm256_cmpgt_epi32(_mm256_set1_epi32(nb - at), lane);
            const __m256i d = _mm256_sub_epi32(tb1, t16); /* tb 17-31: d 0-14 */
            other = _mm256_or_si256(other, _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(d, t14), d), taken));
        }
    }
    return _mm256_testz_si256(other, other);
}

/* pow43_e of magnitudes 0-511 (below 1 for 0): floor(log2(a^4) / 3), log2(a^4) the exponent of
 * the float a^2 x a^2 (a^2 is exact, and no a^4 rounds to the next power of two), and L / 3 as
 * (L x 171) >> 9 for L = 0..35. */
__attribute__((always_inline)) inline __m256i exponents(__m256i a)
{
    const __m256 f = _mm256_cvtepi32_ps(a);
    const __m256 f2 = _mm256_mul_ps(f, f);
    const __m256i b = _mm256_srli_epi32(_mm256_castps_si256(_mm256_mul_ps(f2, f2)), 23); /* L + 127 */
    return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(b, kv(kThird)), kv(kThirdBias)), 9);
}

/* The group of eight lines at x (line k of the granule), each result times 2^sh; with tail, only
 * its first n lines (the others keep what they hold). Returns the group's values, those past n
 * as 0. */
template <int sh, bool general, bool tail, bool large_lines = false>
__attribute__((always_inline)) inline __m256i group(int* x, int k, int n, const Gains& G);

/* A group that holds a magnitude of 512 or more (rare, and kept out of the loop's registers). */
template <int sh, bool general, bool tail>
__attribute__((noinline)) __m256i large_group(int* x, int k, int n, const Gains& G)
{
    return group<sh, general, tail, true>(x, k, n, G);
}

template <int sh, bool general, bool tail, bool large_lines>
__attribute__((always_inline)) inline __m256i group(int* x, int k, int n, const Gains& G)
{
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    __m256i keep = _mm256_setzero_si256();
    if (tail) {
        keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        v = _mm256_and_si256(v, keep);
    }
    const int w = layout.window[k >> 3];
    const __m256i off = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(layout.offset + k)));
    const __m256i g = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(G.g[w])), off);
    const __m256i tb1 = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(G.tb1[w])), off);
    __m256i a = _mm256_abs_epi32(v);
    __m256i m, e;
    unsigned large = 0;
    if (_mm256_testz_si256(a, kv(kLow4))) {
        /* entries 0-15 by permutes, chosen by bit 3 of the magnitude (each lane's top bit the
         * blend's choice); the exponents by a byte shuffle, each lane's high bytes indexing the
         * table's entry 0, which is 0 */
        const __m256i* tab = reinterpret_cast<const __m256i*>(pow43_m);
        m = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(tab), a)),
                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(tab + 1), a)),
                             _mm256_castsi256_ps(_mm256_slli_epi32(a, 28))));
        e = _mm256_shuffle_epi8(kv(K.e_small), a);
    } else {
        if (!large_lines) {
            if (!_mm256_testz_si256(a, kv(kLow9))) return large_group<sh, general, tail>(x, k, n, G);
        } else { /* a magnitude (unsigned) of 512 or more: those lines after the others */
            const __m256i top = kv(kTop);
            large = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_min_epu32(a, top), a)));
            large &= 0xFFu;
            a = _mm256_min_epu32(a, top);
        }
        m = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pow43_m), a, 4);
        e = exponents(a);
    }
    __m256i c = _mm256_sub_epi32(tb1, e);
    if (general) c = _mm256_max_epi32(c, _mm256_setzero_si256());
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(m, g), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), _mm256_srli_epi64(g, 32));
    __m256i r = _mm256_srlv_epi32(_mm256_blend_epi32(even, odd, 0xAA), c);
    r = _mm256_sub_epi32(r, _mm256_srli_epi32(r, 1)); /* (r + 1) >> 1 */
    if (general) r = _mm256_min_epi32(r, kv(kLimit));
    r = _mm256_sign_epi32(r, v);
    if (sh) r = _mm256_add_epi32(r, r);
    if (tail) r = _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)), r, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), r);
    if (large_lines && large) {
        alignas(32) int vs[8], ts[8];
        alignas(32) unsigned gs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(vs), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(gs), g);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ts), tb1);
        for (; large; large &= large - 1) {
            const int l = __builtin_ctz(large);
            x[l] = twice(dequant_value(vs[l], gs[l], ts[l] + 1), sh);
        }
    }
    return v;
}

/* The lines below end in groups, the last band holding a value into *last_band: in music's
 * bands (not general) a line's result is 0 only where its value is, else each group's lines
 * that hold a value are recorded, a bit a line. */
template <int sh, bool general>
void lines(int* x, int end, const Gains& G, int* last_band)
{
    unsigned char held[72];
    const __m256i zero = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= end; k += 8) {
        const __m256i v = group<sh, general, false>(x + k, k, 8, G);
        if (general) held[k >> 3] = (unsigned char)~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero)));
    }
    if (k < end) {
        const __m256i v = group<sh, general, true>(x + k, k, end - k, G);
        if (general) held[k >> 3] = (unsigned char)~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero)));
        k += 8;
    }
    for (int j = (k >> 3) - 1; j >= 0; j--) {
        unsigned h;
        if (general) {
            h = held[j];
        } else {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * j));
            h = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(r, zero))) & 0xFFu;
            if (8 * j + 8 > end) h &= (1u << (end - 8 * j)) - 1u; /* the lines from end on are not ours */
        }
        if (h) {
            *last_band = layout.band[8 * j + 31 - __builtin_clz(h)];
            return;
        }
    }
}

template <int sh>
int long_bands_at(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                  int* last_band)
{
    if (!K_made) make_constants();
    if (!layout_current(nBand[0])) make_layout(nBand[0]);
    const Layout& L = layout;
    /* the bands dequant's loop takes: from band 0 to the one that reaches the limit */
    int nb = limit <= 0 ? 1 : L.band[(limit < 576 ? limit : 576) - 1] + 1;
    if (nb > long_bands) nb = long_bands;
    const int line = L.start[nb];
    const int end = line < 576 ? line : 576;
    if (!L.fits) { /* no table of the standard: line by line */
        for (int b = 0; b < nb; b++) {
            const int Q = global - step * (pre[b] + (sf[b] & 31));
            for (int l = L.start[b]; l < L.start[b + 1] && l < 576; l++) {
                if (x[l] != 0) {
                    x[l] = twice(dequant_value(x[l], quarter_steps[Q & 3], 30 - (Q >> 2)), sh);
                    *last_band = b;
                }
            }
        }
        return line;
    }
    Gains G;
    const bool music = make_gains(G, global, step, sf, pre, nb);
    if (music) {
        lines<sh, false>(x, end, G, last_band);
    } else {
        lines<sh, true>(x, end, G, last_band);
    }
    return line;
}

} // namespace

namespace host_wing {

/* The long bands from band 0 on, up to the one that reaches the line limit, as dequant's loop
 * takes them: returns the line after the last band taken, the last band holding a value in
 * *last_band (unchanged when there is none). */
int dequant_long_avx2(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                      int* last_band, int sh)
{
    return sh ? long_bands_at<1>(x, limit, long_bands, global, step, sf, pre, last_band)
              : long_bands_at<0>(x, limit, long_bands, global, step, sf, pre, last_band);
}

} // namespace host_wing
