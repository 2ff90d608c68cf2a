/* Layer III inverse MDCTs.
 * imdct18: z[i] = sum_k u[k] cos(pi/72 (2i + 19)(2k + 1)), 36 outputs of which 18 are kept,
 * folded: u[9 + j] = z[j], u[j] = -z[27 + j] (j = 0..8); 81 multiplications.
 * imdct6_3: per window w, zz[i] = sum_k u[3k + w] cos(pi/24 (2i + 7)(2k + 1)); window w's
 * outputs u[6w + 3 + j] = zz[j], u[6w + j] = -zz[9 + j] (j = 0..2).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/mdct.h"

#include "platform/vxworks.h"
#include "player/decoder/fmul.h"

extern "C" {

float mdct18w[18];
float mdct18w2[9];
float coef[9][4];
float mdct6_3v[6];
float mdct6_3v2[3];
float coef87;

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
}

__attribute__((always_inline)) static inline float dot4(const float* k, const float* a) {
    return fadd(fadd(fadd(fmul(k[0], a[0]), fmul(k[1], a[1])), fmul(k[2], a[2])), fmul(k[3], a[3]));
}

/* The float operations below are written as fmul, fadd and fsub (the camera's inline forms, the
 * plain operations elsewhere); each nesting is the order of evaluation of the plain expression it
 * stands for, given in the comment where it is not a single operation. */
void imdct18(float* u) {
    const float* w = mdct18w;
    const float* w2 = mdct18w2;
    float a[19];
    for (int i = 0; i < 4; i++) {
        const float A = fmul(w[i], u[i]);
        const float B = fmul(w[17 - i], u[17 - i]);
        const float G = fmul(w[8 - i], u[8 - i]);
        const float H = fmul(w[9 + i], u[9 + i]);
        const float e = fadd(A, B);
        const float d = fmul(w2[i], fsub(A, B));
        const float l = fadd(G, H);
        const float m = fmul(w2[8 - i], fsub(G, H));
        a[i] = fadd(e, l);
        a[5 + i] = fsub(e, l);
        a[10 + i] = fadd(d, m);
        a[15 + i] = fsub(d, m);
    }
    {
        const float A = fmul(w[4], u[4]);
        const float B = fmul(w[13], u[13]);
        a[4] = fadd(A, B);
        a[14] = fmul(w2[4], fsub(A, B));
    }
    float t;
    /* R(p, e, q, r, s): u[p] = e - u[q]; t = u[q] - u[r]; u[q] = t; u[s] -= t */
#define R(p, e, q, r, s)    \
    u[p] = fsub((e), u[q]); \
    t = fsub(u[q], u[r]);   \
    u[q] = t;               \
    u[s] = fsub(u[s], t);
    /* (a[0] + a[1] + a[2] + a[3] + a[4]) * 0.5 */
    u[0] = fmul(fadd(fadd(fadd(fadd(a[0], a[1]), a[2]), a[3]), a[4]), 0.5f);
    u[1] = fmul(fadd(fadd(fadd(fadd(a[10], a[11]), a[12]), a[13]), a[14]), 0.5f);
    u[2] = dot4(coef[1], a + 5);
    R(3, dot4(coef[1], a + 15), 1, 0, 2)
    u[4] = fsub(dot4(coef[2], a + 0), a[4]);
    R(5, fsub(dot4(coef[2], a + 10), a[14]), 3, 2, 4)
    u[6] = fmul(coef[3][0], fsub(fsub(a[5], a[7]), a[8])); /* coef * (a5 - a7 - a8) */
    R(7, fmul(coef[3][0], fsub(fsub(a[15], a[17]), a[18])), 5, 4, 6)
    u[8] = fadd(dot4(coef[4], a + 0), a[4]);
    R(9, fadd(dot4(coef[4], a + 10), a[14]), 7, 6, 8)
    u[10] = dot4(coef[5], a + 5);
    R(11, dot4(coef[5], a + 15), 9, 8, 10)
    /* (a[0] + a[2] + a[3]) * 0.5 - a[1] - a[4] */
    u[12] = fsub(fsub(fmul(fadd(fadd(a[0], a[2]), a[3]), 0.5f), a[1]), a[4]);
    R(13, fsub(fsub(fmul(fadd(fadd(a[10], a[12]), a[13]), 0.5f), a[11]), a[14]), 11, 10, 12)
    u[14] = dot4(coef[7], a + 5);
    R(15, dot4(coef[7], a + 15), 13, 12, 14)
    u[16] = fadd(dot4(coef[8], a + 0), a[4]);
    u[17] = fsub(fadd(dot4(coef[8], a + 10), a[14]), u[15]); /* dot + a[14] - u[15] */
    t = fsub(u[15], u[14]);
    u[15] = t;
    u[16] = fsub(u[16], t);
    u[17] = fsub(u[17], u[16]);
#undef R
}

void imdct6_3(float* u) {
    const float* P = mdct6_3v;
    const float* Q = mdct6_3v2;
    float F[3][6];
    for (int w = 0; w < 3; w++) {
        float A = fmul(P[0], u[w]), B = fmul(P[5], u[w + 15]);
        F[w][0] = A + B;
        F[w][3] = fmul(Q[0], A - B);
        A = fmul(P[1], u[w + 3]);
        B = fmul(P[4], u[w + 12]);
        F[w][1] = A + B;
        F[w][4] = fmul(Q[1], A - B);
        A = fmul(P[2], u[w + 6]);
        B = fmul(P[3], u[w + 9]);
        F[w][2] = A + B;
        F[w][5] = fmul(Q[2], A - B);
    }
    for (int w = 0; w < 3; w++) {
        const float* f = F[w];
        float* o = u + 6 * w;
        const float s = f[0] + f[2];
        const float c = f[3] + f[5];
        o[0] = s + f[1];
        o[1] = c + f[4];
        o[2] = fmul(coef87, f[0] - f[2]);
        o[3] = fmul(coef87, f[3] - f[5]) - o[1];
        float t = o[1] - o[0];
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
