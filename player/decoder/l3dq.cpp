/* Layer III dequantisation. Per band one gain factor is formed (global gain, scale factor,
 * pre-emphasis, subblock gain); small magnitudes take sign(v) |v|^(4/3) from a table, larger
 * ones the double-precision power. Short bands are written back window-interleaved.
 * The tables are filled by L3table_init (l3init) through the accessors below.
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/l3dq.h"

#include "platform/vxworks.h"
#include "player/decoder/fmul.h"

extern "C" {

float look_global[262];
float look_scale[2][4][32];
float look_pow[64];
float look_subblock[8];
float re_buf[576];

/* Pre-emphasis of ISO/IEC 11172-3, by [preflag][long band]. */
const int pretab[2][22] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0},
};

float* quant_init_global_addr(void) { return look_global; }
float* quant_init_scale_addr(void) { return &look_scale[0][0][0]; }
float* quant_init_pow_addr(void) { return look_pow; }
float* quant_init_subblock_addr(void) { return look_subblock; }

} /* extern "C" */

namespace {

/* |v|^(1/3) in double precision for the magnitudes 32 .. 32 + POW_CACHED - 1, each computed on
 * its first use (0.0 marks an entry not yet computed): loud passages repeat the same magnitudes
 * many times, and each power is a long software routine on the target. */
enum { POW_CACHED = 480 };
double pow_cache[POW_CACHED];

inline double cube_root(int a) {
    const double third = (double)(1.0f / 3.0f);
    if (a - 32 < POW_CACHED) {
        double& c = pow_cache[a - 32];
        if (c == 0.0) c = pow((double)a, third);
        return c;
    }
    return pow((double)a, third);
}

/* One quantised value times its band's gain g. */
__attribute__((always_inline)) inline float dequant_value(float g, int v) {
    if (v >= -32 && v <= 31) return fmul(g, look_pow[v + 32]);
    const int a = v < 0 ? -v : v;
    return (float)((double)g * (double)v * cube_root(a));
}

} // namespace

extern "C" {

void dequant(float* x, int* count, scale_factors* s, granule_info* gi, band_info_record* bi,
             int mixed_long_bands_arg) {
    int* q = (int*)(void*)x;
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

    const float gain = look_global[gi->global_gain + 6];
    const int scale = gi->scalefac_scale & 1;
    const int pre = gi->preflag & 1;
    const int limit = *count;
    int line = 0;
    int last_band = 0;
    for (int i = 0; i < long_bands; i++) {
        const float g = fmul(gain, look_scale[scale][pretab[pre][i]][s->long_sf[i] & 31]);
        const int n = nBand[0][i];
        int nonzero = 0;
        for (int k = 0; k < n; k++, line++) {
            const int v = q[line];
            if (v == 0) {
                x[line] = 0.0f;
            } else {
                x[line] = dequant_value(g, v);
                nonzero = 1;
            }
        }
        if (nonzero) last_band = i;
        if (line >= limit) break;
    }
    bi->block_class = 0;
    bi->last_band = last_band;
    if (gi->block_type != 2) return;

    /* short part: frequency l of windows 0, 1, 2 go to three consecutive lines */
    const int s0 = line;
    bi->last_short_band[0] = bi->last_short_band[1] = bi->last_short_band[2] = first_short;
    float gw[3];
    for (int w = 0; w < 3; w++) gw[w] = fmul(gain, look_subblock[gi->subblock_gain[w] & 7]);
    int done = 0; /* lines processed from s0 */
    for (int j = first_short; j < 13; j++) {
        const int n = nBand[1][j];
        if (s0 + done + 3 * n > 576) break; /* a band table that does not fit the slot */
        for (int w = 0; w < 3; w++) {
            const float g = fmul(gw[w], look_scale[scale][0][s->short_sf[w][j] & 31]);
            int nonzero = 0;
            for (int l = 0; l < n; l++) {
                const int v = q[s0 + done + w * n + l];
                float f = 0.0f;
                if (v != 0) {
                    f = dequant_value(g, v);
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

} /* extern "C" */
