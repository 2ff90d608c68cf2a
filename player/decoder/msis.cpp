/* Layer III stereo processing. Both channels' slots are reached through channel 0's pointer:
 * channel 1's slot of the same granule lies 1152 words further on. Intensity coding starts
 * above the right channel's last nonzero band (band_info, -1 when the right channel holds no
 * nonzero value: then from band 0); the left values become kl L and the right kr L.
 * The values are Q24.8 and the factors Q2.30 (lrfx, lr2fx, built beside lr and lr2).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/msis.h"

#include "platform/vxworks.h"
#include "player/decoder/fixed_t.h"

extern "C" {

float lr[2][8][2];
float lr2[2][2][64][2];
int lrfx[2][8][2];
int lr2fx[2][2][64][2];

float* msis_init_addr(void) { return &lr[0][0][0]; }
float* msis_init_addr_MPEG2(void) { return &lr2[0][0][0][0]; }

void msis_init(void) {
    const double pi = 4.0 * atan(1.0);
    for (int i = 0; i < 7; i++) {
        /* the angle is read twice through a volatile so that the compiler keeps sin and cos as
         * two calls (the run-time library has no combined sincos) */
        volatile double angle = i * pi / 12.0;
        const double sa = sin(angle);
        const double ca = cos(angle);
        const double t = sa + ca;
        lr[0][i][0] = (float)(sa / t);
        lr[0][i][1] = (float)(ca / t);
        lr[1][i][0] = (float)(sqrt(2.0) * sa / t);
        lr[1][i][1] = (float)(sqrt(2.0) * ca / t);
    }
    lr[0][7][0] = 1.0f;
    lr[0][7][1] = 0.0f;
    lr[1][7][0] = 1.0f;
    lr[1][7][1] = 1.0f;
    for (int m = 0; m < 2; m++)
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 2; k++) lrfx[m][i][k] = fx_q30(lr[m][i][k]);
}

/* The MPEG-2 factors, for 2^slen positions of each scale-factor length. The last position,
 * 2^slen - 1, is applied like any other (its factors follow the same rule), as mature decoders
 * do: taking it as "not intensity coded" leaves the right channel silent (or equal to the left
 * with mid/side) in bands that they reproduce as intensity coded. The one exception is a 3-bit
 * position of 7, which those decoders also leave uncoded. */
void msis_init_MPEG2(void) {
    for (int i = 0; i < 2; i++) {
        const double base = pow(2.0, -(i + 1) / 4.0);
        for (int ms = 0; ms < 2; ms++) {
            const double v = ms ? (double)(float)sqrt(2.0) : 1.0;
            float(*tab)[2] = lr2[i][ms];
            for (int len = 0; len < 6; len++) {
                const int first = (1 << len) - 1;
                for (int p = 0; p < (1 << len); p++) {
                    float* e = tab[first + p];
                    if (len == 3 && p == 7) { /* not intensity coded */
                        e[0] = 1.0f;
                        e[1] = ms ? 1.0f : 0.0f;
                    } else if (p == 0) {
                        e[0] = (float)v;
                        e[1] = (float)v;
                    } else if (p & 1) {
                        e[0] = (float)(v * pow(base, (p + 1) / 2));
                        e[1] = (float)v;
                    } else {
                        e[0] = (float)v;
                        e[1] = (float)(v * pow(base, p / 2));
                    }
                }
            }
            tab[63][0] = tab[63][1] = 0.0f;
            for (int p = 0; p < 64; p++)
                for (int k = 0; k < 2; k++) lr2fx[i][ms][p][k] = fx_q30(tab[p][k]);
        }
    }
}

} /* extern "C" */

namespace {

/* Start line of band k in the long layout ([0]) or the interleaved short layout ([1]). */
inline int band_start(int layout, int k) { return k > 0 ? sfBandIndex[layout][k - 1] : 0; }

} // namespace

extern "C" {

void ms_process(int* x0, int n) {
    int* x1 = x0 + 1152;
    if (n > 576) n = 576;
    for (int i = 0; i < n; i++) {
        const int l = x0[i];
        const int r = x1[i];
        x0[i] = l + r;
        x1[i] = l - r;
    }
}

void is_process_MPEG1(int* x0, scale_factors* sf_right, band_info_record* bi, int left_count,
                      int ms) {
    int* x1 = x0 + 1152;
    const band_info_record* r = &bi[1];
    const int c = r->block_class ? 1 : 0;
    const int(*tab)[2] = lrfx[ms ? 1 : 0];
    if (c == 0) {
        const int first = r->last_band < 0 ? 0 : r->last_band + 1;
        int remaining = left_count - band_start(0, first);
        for (int band = first; band < 21; band++) {
            int p = sf_right->long_sf[band];
            /* positions 8..15 (4-bit scale factors of a malformed stream) act as 7: not
             * intensity coded */
            if (p < 0 || p > 7) p = 7;
            const int kl = tab[p][0], kr = tab[p][1];
            for (int i = band_start(0, band); i < sfBandIndex[0][band]; i++) {
                if (--remaining < 0) return;
                const int l = x0[i];
                x1[i] = fx_mul30(kr, l);
                x0[i] = fx_mul30(kl, l);
            }
        }
    } else {
        /* each window from above its own last band, as mature decoders do (one start for
         * all three, above the highest of them, took bands of the quieter windows as plain
         * stereo that those decoders intensity code); the left channel's lines end at
         * left_count, in whole groups of three lines */
        for (int w = 0; w < 3; w++) {
            const int last = r->last_short_band[w];
            for (int band = last < 0 ? 0 : last + 1; band < 12; band++) {
                int p = sf_right->short_sf[w][band];
                if (p < 0 || p > 7) p = 7;
                const int kl = tab[p][0], kr = tab[p][1];
                int i = band_start(1, band);
                for (; i < sfBandIndex[1][band] && i + 3 <= left_count; i += 3) {
                    const int l = x0[i + w];
                    x1[i + w] = fx_mul30(kr, l);
                    x0[i + w] = fx_mul30(kl, l);
                }
                if (i < sfBandIndex[1][band]) break; /* the left channel's lines end here */
            }
        }
    }
}

void is_process_MPEG2(int* x0, scale_factors* sf_right, band_info_record* bi, int* isi,
                      int left_count, int ms) {
    int* x1 = x0 + 1152;
    const band_info_record* left = &bi[0];
    const band_info_record* r = &bi[1];
    const int(*tab)[2] = lr2fx[isi[6] & 1][ms ? 1 : 0];
    int is_limit[21];
    {
        int band = 0;
        for (int g = 0; g < 3; g++) {
            const int lim = (1 << (isi[3 + g] & 7)) - 1;
            for (int k = 0; k < isi[g] && band < 21; k++) is_limit[band++] = lim;
        }
        while (band < 21) is_limit[band++] = 0;
    }
    if (r->block_class == 0) {
        const int first = r->last_band < 0 ? 0 : r->last_band + 1;
        int remaining = left_count - band_start(0, first);
        for (int band = first; band < 21; band++) {
            const int idx = (is_limit[band] + sf_right->long_sf[band]) & 63;
            const int kl = tab[idx][0], kr = tab[idx][1];
            for (int i = band_start(0, band); i < sfBandIndex[0][band]; i++) {
                if (--remaining < 0) return;
                const int l = x0[i];
                x1[i] = fx_mul30(kr, l);
                x0[i] = fx_mul30(kl, l);
            }
        }
    } else {
        for (int w = 0; w < 3; w++) {
            if (r->last_short_band[w] < -1 || r->last_short_band[w] > 12) continue;
            const int first = r->last_short_band[w] + 1;
            int to = left->last_short_band[w];
            if (to > 12) to = 12;
            int i = band_start(1, first) + w;
            for (int band = first; band <= to; band++) {
                const int idx = (is_limit[band] + sf_right->short_sf[w][band]) & 63;
                const int kl = tab[idx][0], kr = tab[idx][1];
                for (int l = 0; l < nBand[1][band]; l++, i += 3) {
                    if (i >= 576) return;
                    const int v = x0[i];
                    x1[i] = fx_mul30(kr, v);
                    x0[i] = fx_mul30(kl, v);
                }
            }
        }
    }
}

} /* extern "C" */
