/* Layer III table set-up. Every table is computed in double precision and rounded to single
 * precision. Module code of the player's MPEG audio decoder. */
#include "player/decoder/l3init.h"

#include "platform/vxworks.h"
#include "player/decoder/hwin.h"
#include "player/decoder/l3dq.h"
#include "player/decoder/mdct.h"
#include "player/decoder/msis.h"

extern "C" {

int L3table_init(void) {
    /* look_global[i] = 2^((i - 156) / 4): the standard's 2^((global_gain - 210) / 4) with
     * index global_gain + 6 and a factor 2^15 for results in units of 16-bit PCM */
    float* g = quant_init_global_addr();
    for (int i = 0; i < 262; i++) g[i] = (float)pow(2.0, (i - 156) * 0.25);

    float(*s)[4][32] = (float(*)[4][32])quant_init_scale_addr();
    for (int sc = 0; sc < 2; sc++)
        for (int p = 0; p < 4; p++)
            for (int k = 0; k < 32; k++) s[sc][p][k] = (float)pow(2.0, (-0.5 * (sc + 1)) * (p + k));

    float* pw = quant_init_pow_addr();
    for (int i = 0; i < 64; i++) {
        const int v = i - 32;
        pw[i] = (float)(v * pow((double)(v < 0 ? -v : v), 1.0 / 3.0));
    }

    float* sb = quant_init_subblock_addr();
    for (int i = 0; i < 8; i++) sb[i] = (float)pow(2.0, -2.0 * i);

    float(*a)[2] = (float(*)[2])alias_init_addr();
    for (int i = 0; i < 8; i++) {
        const float q = Ci[i] * Ci[i];
        const double r = sqrt(q + 1.0);
        a[i][0] = (float)(1.0 / r);
        a[i][1] = (float)(Ci[i] / r);
    }

    msis_init();
    msis_init_MPEG2();
    imdct_init();
    hwin_init();
    return 0;
}

} /* extern "C" */
