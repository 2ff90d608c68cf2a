/* Layer III dequantisation in integer arithmetic: Huffman integers to spectral values in Q24.8
 * (fixed_t.h) in units of 16-bit PCM, with scale factors, pre-emphasis, subblock gains and the
 * window interleaving of short bands.
 *
 * Principle of operation. A value v of a band becomes sign(v) |v|^(4/3) x 2^(Q/4), where Q counts
 * the band's gain in quarter steps of 2^(1/4) (global gain, scale factor, pre-emphasis, subblock
 * gain) and includes the Q24.8 scale 2^8:
 *   long band:  Q = global_gain - 118 - 2 (1 + scalefac_scale) (pretab + scale factor)
 *   short band: Q = global_gain - 118 - 8 subblock_gain - 2 (1 + scalefac_scale) scale factor
 * (the standard's 2^((global_gain - 210) / 4), a factor 2^15 for results in units of 16-bit PCM,
 * 2^8 for Q24.8: -210 + 60 + 32 = -118). Q = 4 q + r splits into a power of two 2^q, a shift, and
 * a quarter step 2^(r / 4), r = 0..3, held as a 32-bit mantissa (quarter_steps). |v|^(4/3) comes
 * as a mantissa in [2^31, 2^32) and a power of two: from the table pow43_m/pow43_e below 512, by
 * interpolation above. The high word of the 64-bit product of the two mantissas (a multiply-high)
 * is then shifted into place and rounded to nearest, halves away from zero; only the high word is
 * needed, because the shift is always more than 32 places of the full product. Results are
 * limited to +-kFxLineLimit (2^26: eight times full scale), whatever the value and the gain.
 * On the host the table of host_simd.h may take the long bands (host/l3dq_sse2.cpp, host/l3dq_avx2.cpp).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/l3dq.h"

#include "player/decoder/fixed_t.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/l3dq_line.h"

extern "C" {

int re_buf[576];

/* Pre-emphasis of ISO/IEC 11172-3, by [preflag][long band]. */
const int pretab[2][22] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0},
};

} /* extern "C" */

namespace l3_dequant {

/* pow43_m and pow43_e (l3dq_line.h) are made by the build (tools/tablegen). */

/* 2^(r/4) x 2^31, rounded, r = 0..3: 2147483648, 2553802833.6, 3037000499.97, 3611622602.8. */
const unsigned quarter_steps[4] = {2147483648u, 2553802834u, 3037000500u, 3611622603u};

/* 2^(j/3) x 2^30, rounded, j = 0..2. */
const unsigned third_powers[3] = {1073741824u, 1352829926u, 1704458901u};

/* |v|^(4/3) = *m x 2^(*e - 31), *m in [2^31, 2^32), for a = |v| >= 512 (limited to 32767;
 * Huffman decoding gives at most 8206). With a = n 2^k + f (n in 256..511, k = 1..6, f < 2^k),
 * Newton's quadratic interpolation on the nodes n, n + 1, n + 2 (at 2^19, from the table) gives
 * (n + f / 2^k)^(4/3) x 2^19 to within 2^-29.7 of itself (the remainder term
 * 0.019 n^-3 relative, at n = 256), rounded to an integer; a^(4/3) = that x 2^(4k/3) =
 * that x 2^(k + k div 3) x 2^((k mod 3) / 3). Relative error below 2^-29. */
void pow43_large(unsigned a, unsigned* m, int* e)
{
    if (a > 32767u) {
        a = 32767u;
    }
    const int k = 31 - __builtin_clz(a) - 8;
    const unsigned n = a >> k, f = a & ((1u << k) - 1u), E = 1u << k;
    long long p[3];
    for (int i = 0; i < 3; i++) {
        /* node n + i at 2^19: the mantissa x 2^(e - 12), e = 10..12, rounded */
        const unsigned mi = pow43_m[n + i];
        const int sh = 12 - pow43_e[n + i];
        p[i] = sh ? (long long)((mi >> sh) + ((mi >> (sh - 1)) & 1u)) : (long long)mi;
    }
    const long long d1 = p[1] - p[0], d2 = p[2] - 2 * p[1] + p[0];
    /* 2 E^2 (p0 + t d1 - t (1 - t) d2 / 2), t = f / E; below 2^44 */
    const long long num = 2 * (long long)(E * E) * p[0] + 2 * (long long)(E * f) * d1 -
                          (long long)(f * (E - f)) * d2;
    unsigned y = (unsigned)((num + (long long)(E * E)) >> (2 * k + 1)); /* < 2^31.01 */
    const int j = k % 3;
    if (j != 0) {
        y = (unsigned)(((unsigned long long)y * third_powers[j] + (1u << 29)) >> 30); /* < 2^31.7 */
    }
    /* a^(4/3) = y x 2^(k + k div 3 - 19) */
    const int z = __builtin_clz(y);
    *m = y << z;
    *e = k + k / 3 - 19 + 31 - z;
}

} // namespace l3_dequant

using namespace l3_dequant;

namespace {

/* The n lines of one band in place (times 2^sh); returns whether any was not 0. With tb in 17..32 every
 * magnitude below 512 (pow43_e at most 11) gives t = tb - pow43_e in 6..32: in range, and at most
 * 2^26, so neither the range nor the limit needs a test; magnitudes from 512 up (and values no
 * stream holds) take dequant_value. */
template <int sh>
inline int dequant_band(int* x, int n, unsigned g, int tb)
{
    int nonzero = 0;
    if ((unsigned)(tb - 17) <= 15u) {
        const int tb1 = tb - 1;
        for (int k = 0; k < n; k++) {
            const int v = x[k];
            if (v == 0) continue;
            nonzero = 1;
            const int sgn = v >> 31;
            const unsigned a = (unsigned)((v ^ sgn) - sgn);
            if (a >= 512u) {
                x[k] = twice(dequant_value(v, g, tb), sh);
                continue;
            }
            const unsigned h = (unsigned)(((unsigned long long)pow43_m[a] * g) >> 32);
            const int r = (int)(((h >> (tb1 - pow43_e[a])) + 1u) >> 1);
            x[k] = twice((r ^ sgn) - sgn, sh);
        }
        return nonzero;
    }
    for (int k = 0; k < n; k++) {
        const int v = x[k];
        if (v != 0) {
            x[k] = twice(dequant_value(v, g, tb), sh);
            nonzero = 1;
        }
    }
    return nonzero;
}


} // namespace

namespace {

/* dequant, each result times 2^sh */
template <int sh>
void dequant_lines(int* x, int* count, scale_factors* s, granule_info* gi, band_info_record* bi,
                   int mixed_long_bands_arg) {
    int long_bands;
    int first_short;
    if (gi->block_type == 2) {
        if (gi->mixed_block_flag) {
            long_bands = mixed_long_bands_arg;
            first_short = 3;
        } else {
            long_bands = 0;
            first_short = 0;
        }
    } else {
        long_bands = 22;
        first_short = 12;
    }
    bi->long_bands = long_bands;
    bi->first_short_band = first_short;

    /* the global gain in quarter steps, with the unit and format scales (top of this file) */
    const int global = gi->global_gain - 118;
    const int step = 2 * (1 + (gi->scalefac_scale & 1)); /* quarter steps a scale-factor unit */
    const int pre = gi->preflag & 1;
    const int limit = *count;
    int line = 0;
    int last_band = 0;
    const auto host = host_simd::paths().dequant_long;
    if (host && long_bands > 0) {
        line = host(x, limit, long_bands, global, step, s->long_sf, pretab[pre], &last_band, sh);
    } else
    for (int i = 0; i < long_bands; i++) {
        const int Q = global - step * (pretab[pre][i] + (s->long_sf[i] & 31));
        const unsigned g = quarter_steps[Q & 3];
        const int tb = 30 - (Q >> 2);
        const int n = nBand[0][i];
        if (dequant_band<sh>(x + line, n, g, tb)) last_band = i;
        line += n;
        if (line >= limit) break;
    }
    bi->block_class = 0;
    bi->last_band = last_band;
    if (gi->block_type != 2) return;

    /* short part: frequency l of windows 0, 1, 2 go to three consecutive lines */
    const int s0 = line;
    bi->last_short_band[0] = bi->last_short_band[1] = bi->last_short_band[2] = first_short;
    int gw[3];
    for (int w = 0; w < 3; w++) gw[w] = global - 8 * (gi->subblock_gain[w] & 7);
    int done = 0; /* lines processed from s0 */
    for (int j = first_short; j < 13; j++) {
        const int n = nBand[1][j];
        if (s0 + done + 3 * n > 576) break; /* a band table that does not fit the slot */
        for (int w = 0; w < 3; w++) {
            const int Q = gw[w] - step * (s->short_sf[w][j] & 31);
            const unsigned g = quarter_steps[Q & 3];
            const int tb = 30 - (Q >> 2);
            int nonzero = 0;
            for (int l = 0; l < n; l++) {
                const int v = x[s0 + done + w * n + l];
                int f = 0;
                if (v != 0) {
                    f = twice(dequant_value(v, g, tb), sh);
                    nonzero = 1;
                }
                re_buf[done + 3 * l + w] = f;
            }
            if (nonzero) bi->last_short_band[w] = j;
        }
        done += 3 * n;
        if (s0 + done >= limit) break;
    }
    for (int i = 0; i < done; i++) x[s0 + i] = re_buf[i];
    *count = s0 + done;
    bi->block_class = 1;
    int m = bi->last_short_band[0];
    if (bi->last_short_band[1] > m) m = bi->last_short_band[1];
    if (bi->last_short_band[2] > m) m = bi->last_short_band[2];
    bi->last_band = m;
}

} // namespace

extern "C" {

void dequant(int* x, int* count, scale_factors* s, granule_info* gi, band_info_record* bi,
             int mixed_long_bands_arg) {
    dequant_lines<0>(x, count, s, gi, bi, mixed_long_bands_arg);
}

void dequant_doubled(int* x, int* count, scale_factors* s, granule_info* gi, band_info_record* bi,
                     int mixed_long_bands_arg) {
    dequant_lines<1>(x, count, s, gi, bi, mixed_long_bands_arg);
}

} /* extern "C" */
