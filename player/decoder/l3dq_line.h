/* One Layer III line's dequantisation (l3dq.cpp), which the host's long bands (host/l3dq_sse2.cpp,
 * host/l3dq_avx2.cpp) share: the tables of i^(4/3), the quarter steps, and the value of one line.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_L3DQ_LINE_H
#define PLAYER_DECODER_L3DQ_LINE_H

#include "player/decoder/fixed_t.h"

namespace l3_dequant {

/* i^(4/3) = pow43_m[i] x 2^(pow43_e[i] - 31), i = 0..513, the mantissa in [2^31, 2^32) rounded to
 * nearest (entry 0 is unused). */
extern const unsigned pow43_m[514];
extern const unsigned char pow43_e[514];

/* 2^(r/4) x 2^31, rounded, r = 0..3. */
extern const unsigned quarter_steps[4];

/* |v|^(4/3) = *m x 2^(*e - 31), *m in [2^31, 2^32), for a = |v| >= 512 (l3dq.cpp). */
void pow43_large(unsigned a, unsigned* m, int* e);

namespace { /* each file its own copy */

/* sign(v) |v|^(4/3) x 2^(Q/4) in Q24.8, for v != 0, with the band's quarter step g =
 * quarter_steps[Q & 3] and tb = 30 - (Q >> 2). The result is h / 2^t, h the high word of the
 * product of the two mantissas (in [2^30, 2^32)) and t = tb - pow43_e: from t = 4 down it is at
 * least 2^26, the limit; from t = 33 up it is below 1/2, 0. */
__attribute__((always_inline)) inline int dequant_value(int v, unsigned g, int tb)
{
    const unsigned a = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    unsigned m;
    int t;
    if (a < 512u) {
        m = pow43_m[a];
        t = tb - pow43_e[a];
    } else {
        int e;
        pow43_large(a, &m, &e);
        t = tb - e;
    }
    int r;
    if ((unsigned)(t - 5) < 28u) {
        const unsigned h = (unsigned)(((unsigned long long)m * g) >> 32);
        r = (int)(((h >> (t - 1)) + 1u) >> 1); /* below 2^27 + 1 */
        if (r > kFxLineLimit) {
            r = kFxLineLimit;
        }
    } else {
        r = t < 5 ? kFxLineLimit : 0;
    }
    return v < 0 ? -r : r;
}

/* A result times 2^sh, sh = 0 or 1 (modulo 2^32, as a wrapping add of the value to itself). */
inline int twice(int r, int sh) { return (int)((unsigned)r << sh); }

} // namespace

} // namespace l3_dequant

#endif
