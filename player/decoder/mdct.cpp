/* Layer III inverse MDCTs.
 * imdct18: z[i] = sum_k u[k] cos(pi/72 (2i + 19)(2k + 1)), 36 outputs of which 18 are kept,
 * folded: u[9 + j] = z[j], u[j] = -z[27 + j] (j = 0..8); 81 multiplications.
 * imdct6_3: per window w, zz[i] = sum_k u[3k + w] cos(pi/24 (2i + 7)(2k + 1)); window w's
 * outputs u[6w + 3 + j] = zz[j], u[6w + j] = -zz[9 + j] (j = 0..2).
 * Both run in fixed point (below).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/mdct.h"

#include "platform/vxworks.h"
#include "player/decoder/fixed_t.h"

extern "C" {

float mdct18w[18];
float mdct18w2[9];
float coef[9][4];
float mdct6_3v[6];
float mdct6_3v2[3];
float coef87;
int mdct18wfx[18];
int mdct18w2fx[9];
int coeffx[9][4];
int mdct6_3vfx[6];
int mdct6_3v2fx[3];
int coef87fx;

IMDCT_INIT_BLOCK_18 imdct_info_18 = {mdct18w, mdct18w2, coef};
IMDCT_INIT_BLOCK_6 imdct_info_6 = {mdct6_3v, mdct6_3v2, &coef87};

IMDCT_INIT_BLOCK_18* imdct_init_addr_18(void) { return &imdct_info_18; }
IMDCT_INIT_BLOCK_6* imdct_init_addr_6(void) { return &imdct_info_6; }

void imdct_init(void) {
    const double pi = 4.0 * atan(1.0);
    IMDCT_INIT_BLOCK_18* a = imdct_init_addr_18();
    for (int k = 0; k < 18; k++) a->w[k] = (float)(2.0 * cos(pi * (2 * k + 1) / 72.0));
    for (int k = 0; k < 9; k++) a->w2[k] = (float)(2.0 * cos(pi * (2 * k + 1) / 36.0));
    for (int k = 0; k < 9; k++)
        for (int j = 0; j < 4; j++) a->coef[k][j] = (float)cos(pi / 36.0 * (2 * k) * (2 * j + 1));
    IMDCT_INIT_BLOCK_6* b = imdct_init_addr_6();
    for (int k = 0; k < 6; k++) b->v[k] = (float)(2.0 * cos(pi * (2 * k + 1) / 24.0)) / 2.0f;
    for (int k = 0; k < 3; k++) b->v2[k] = (float)(2.0 * cos(pi * (2 * k + 1) / 12.0));
    *b->coef87 = (float)cos(2.0 * pi / 12.0);
    *b->coef87 = 2.0f * *b->coef87;
    /* the fixed-point constants the transforms use: the float constants in Q2.30 */
    for (int k = 0; k < 18; k++) mdct18wfx[k] = fx_q30_of_float(a->w[k]);
    for (int k = 0; k < 9; k++) mdct18w2fx[k] = fx_q30_of_float(a->w2[k]);
    for (int k = 0; k < 9; k++)
        for (int j = 0; j < 4; j++) coeffx[k][j] = fx_q30_of_float(a->coef[k][j]);
    for (int k = 0; k < 6; k++) mdct6_3vfx[k] = fx_q30_of_float(b->v[k]);
    for (int k = 0; k < 3; k++) mdct6_3v2fx[k] = fx_q30_of_float(b->v2[k]);
    coef87fx = fx_q30_of_float(*b->coef87);
}

/* The transforms run in fixed point (formats in fixed_t.h): the inputs are Q24.8 values of at
 * most 2^26 in magnitude (the filter bank limits them), every constant is Q2.30 and every product
 * rounded to nearest. No value inside imdct18 exceeds 28 x 2^26 < 2^31 (28 is the largest sum of
 * |coefficient| that any of its values has over the 18 inputs; 6.6 for imdct6_3): nothing wraps. */

/* imdct18's products where the operand can be taken times 4 (fx_mul30_by4, mdct.h): the inputs
 * (at most 2^26), the differences of stage 1's products (at most 2.61 x 2^26) and the a[] of stage
 * 2 (at most 7.21 x 2^26, below 2^29); the bounds are the sums of |coefficient| over the 18
 * inputs, from mdct18w and mdct18w2. */
static inline int mul30_x4(int c, int x4) { return fx_mul30_by4(c, x4); }
static inline int times4(int x) { return fx_scale2(x, 2); }
static inline int dot4_x4(const int* k, const int* a4) {
    return mul30_x4(k[0], a4[0]) + mul30_x4(k[1], a4[1]) + mul30_x4(k[2], a4[2]) + mul30_x4(k[3], a4[3]);
}

void imdct18(int* u) {
    const int* w = mdct18wfx;
    const int* w2 = mdct18w2fx;
    int a[19];
    for (int i = 0; i < 4; i++) {
        const int A = mul30_x4(w[i], times4(u[i]));
        const int B = mul30_x4(w[17 - i], times4(u[17 - i]));
        const int G = mul30_x4(w[8 - i], times4(u[8 - i]));
        const int H = mul30_x4(w[9 + i], times4(u[9 + i]));
        const int e = A + B;
        const int d = mul30_x4(w2[i], times4(A - B));
        const int l = G + H;
        const int m = mul30_x4(w2[8 - i], times4(G - H));
        a[i] = e + l;
        a[5 + i] = e - l;
        a[10 + i] = d + m;
        a[15 + i] = d - m;
    }
    {
        const int A = mul30_x4(w[4], times4(u[4]));
        const int B = mul30_x4(w[13], times4(u[13]));
        a[4] = A + B;
        a[14] = mul30_x4(w2[4], times4(A - B));
    }
    /* the a[] of the dot products, times 4 */
    int a4[19];
    for (int i = 0; i < 4; i++) {
        a4[i] = times4(a[i]);
        a4[5 + i] = times4(a[5 + i]);
        a4[10 + i] = times4(a[10 + i]);
        a4[15 + i] = times4(a[15 + i]);
    }
    const int(*K)[4] = coeffx;
    int t;
    /* R(p, e, q, r, s): u[p] = e - u[q]; t = u[q] - u[r]; u[q] = t; u[s] -= t */
#define R(p, e, q, r, s) \
    u[p] = (e) - u[q];   \
    t = u[q] - u[r];     \
    u[q] = t;            \
    u[s] = u[s] - t;
    /* halving by an arithmetic shift: floor(x / 2) */
    u[0] = (a[0] + a[1] + a[2] + a[3] + a[4]) >> 1;
    u[1] = (a[10] + a[11] + a[12] + a[13] + a[14]) >> 1;
    u[2] = dot4_x4(K[1], a4 + 5);
    R(3, dot4_x4(K[1], a4 + 15), 1, 0, 2)
    u[4] = dot4_x4(K[2], a4 + 0) - a[4];
    R(5, dot4_x4(K[2], a4 + 10) - a[14], 3, 2, 4)
    /* a5 - a7 - a8 reaches 15.3 x 2^26 and a15 - a17 - a18 18.5 x 2^26, too large to be taken
     * times 4: fx_mul30 */
    u[6] = fx_mul30(K[3][0], a[5] - a[7] - a[8]);
    R(7, fx_mul30(K[3][0], a[15] - a[17] - a[18]), 5, 4, 6)
    u[8] = dot4_x4(K[4], a4 + 0) + a[4];
    R(9, dot4_x4(K[4], a4 + 10) + a[14], 7, 6, 8)
    u[10] = dot4_x4(K[5], a4 + 5);
    R(11, dot4_x4(K[5], a4 + 15), 9, 8, 10)
    u[12] = ((a[0] + a[2] + a[3]) >> 1) - a[1] - a[4];
    R(13, ((a[10] + a[12] + a[13]) >> 1) - a[11] - a[14], 11, 10, 12)
    u[14] = dot4_x4(K[7], a4 + 5);
    R(15, dot4_x4(K[7], a4 + 15), 13, 12, 14)
    u[16] = dot4_x4(K[8], a4 + 0) + a[4];
    u[17] = dot4_x4(K[8], a4 + 10) + a[14] - u[15];
    t = u[15] - u[14];
    u[15] = t;
    u[16] = u[16] - t;
    u[17] = u[17] - u[16];
#undef R
}

void imdct6_3(int* u) {
    const int* P = mdct6_3vfx;
    const int* Q = mdct6_3v2fx;
    const int c87 = coef87fx;
    int F[3][6];
    for (int w = 0; w < 3; w++) {
        int A = fx_mul30(P[0], u[w]), B = fx_mul30(P[5], u[w + 15]);
        F[w][0] = A + B;
        F[w][3] = fx_mul30(Q[0], A - B);
        A = fx_mul30(P[1], u[w + 3]);
        B = fx_mul30(P[4], u[w + 12]);
        F[w][1] = A + B;
        F[w][4] = fx_mul30(Q[1], A - B);
        A = fx_mul30(P[2], u[w + 6]);
        B = fx_mul30(P[3], u[w + 9]);
        F[w][2] = A + B;
        F[w][5] = fx_mul30(Q[2], A - B);
    }
    for (int w = 0; w < 3; w++) {
        const int* f = F[w];
        int* o = u + 6 * w;
        const int s = f[0] + f[2];
        const int c = f[3] + f[5];
        o[0] = s + f[1];
        o[1] = c + f[4];
        o[2] = fx_mul30(c87, f[0] - f[2]);
        o[3] = fx_mul30(c87, f[3] - f[5]) - o[1];
        int t = o[1] - o[0];
        o[1] = t;
        o[2] = o[2] - t;
        o[4] = (s - f[1]) - f[1];
        o[5] = ((c - f[4]) - f[4]) - o[3];
        t = o[3] - o[2];
        o[3] = t;
        o[4] = o[4] - t;
        o[5] = o[5] - o[4];
    }
}

} /* extern "C" */
