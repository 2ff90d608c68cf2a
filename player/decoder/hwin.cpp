/* Layer III hybrid filter bank. A granule slot holds 32 subbands of 18 lines; after the
 * transform it holds the overlap (second half of each windowed IMDCT output), which the next
 * granule adds to its output. yout is 18 time slots of 32 subbands: y[t][sb] = yout[32 t + sb].
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/hwin.h"

#include "platform/vxworks.h"
#include "player/decoder/cupl3.h"
#include "player/decoder/fmul.h"
#include "player/decoder/mdct.h"

extern "C" {

float win[4][36];
float csa[8][2];
/* Alias-reduction coefficients of ISO/IEC 11172-3. */
const float Ci[8] = {-0.6f, -0.535f, -0.33f, -0.185f, -0.095f, -0.041f, -0.0142f, -0.0037f};

float* hwin_init_addr(void) { return &win[0][0]; }
float* alias_init_addr(void) { return &csa[0][0]; }

void hwin_init(void) {
    const double pi = 4.0 * atan(1.0);
    float(*w)[36] = (float(*)[36])hwin_init_addr();
    for (int i = 0; i < 36; i++) w[0][i] = (float)sin(pi / 36 * (i + 0.5));
    for (int i = 0; i < 18; i++) w[1][i] = (float)sin(pi / 36 * (i + 0.5));
    for (int i = 18; i < 24; i++) w[1][i] = 1.0f;
    for (int i = 24; i < 30; i++) w[1][i] = (float)sin(pi / 12 * (i + 0.5 - 18));
    for (int i = 30; i < 36; i++) w[1][i] = 0.0f;
    for (int i = 0; i < 6; i++) w[3][i] = 0.0f;
    for (int i = 6; i < 12; i++) w[3][i] = (float)sin(pi / 12 * (i + 0.5 - 6));
    for (int i = 12; i < 18; i++) w[3][i] = 1.0f;
    for (int i = 18; i < 36; i++) w[3][i] = (float)sin(pi / 36 * (i + 0.5));
    for (int i = 0; i < 12; i++) w[2][i] = (float)sin(pi / 12 * (i + 0.5));
    for (int i = 12; i < 36; i++) w[2][i] = 0.0f;
    /* fold the IMDCT's output signs into the windows */
    for (int i = 9; i < 36; i++) {
        w[0][i] = -w[0][i];
        w[1][i] = -w[1][i];
        w[3][i] = -w[3][i];
    }
    for (int i = 3; i < 12; i++) w[2][i] = -w[2][i];
}

void antialias(float* x, int n) {
    if (n > 31) n = 31;
    for (int b = 1; b <= n; b++) {
        float* lo = x + 18 * b - 1;
        float* hi = x + 18 * b;
        for (int i = 0; i < 8; i++) {
            const float a = lo[-i];
            const float c = hi[i];
            lo[-i] = fsub(fmul(a, csa[i][0]), fmul(c, csa[i][1]));
            hi[i] = fadd(fmul(c, csa[i][0]), fmul(a, csa[i][1]));
        }
    }
}

} /* extern "C" */

namespace {

inline int subbands(int lines) {
    int n = (lines + 17) / 18;
    if (n < 0) n = 0;
    if (n > 32) n = 32;
    return n;
}

/* One long subband: IMDCT, windowed first half (+ what is already in out) into y column sb,
 * windowed second half as overlap values o[18]. add: y += instead of y = prev +. */
inline void long_subband(float* u, const float* W, float* ycol, const float* prev, float* o) {
    imdct18(u);
    for (int j = 0; j < 9; j++) {
        ycol[32 * j] = fadd(prev ? prev[j] : ycol[32 * j], fmul(W[j], u[9 + j]));
        ycol[32 * (9 + j)] = fadd(prev ? prev[9 + j] : ycol[32 * (9 + j)], fmul(W[9 + j], u[17 - j]));
    }
    for (int k = 0; k < 4; k++) {
        const float h = u[k];
        const float m = u[8 - k];
        o[k] = fmul(W[18 + k], m);
        o[8 - k] = fmul(W[26 - k], h);
        o[9 + k] = fmul(W[27 + k], h);
        o[17 - k] = fmul(W[35 - k], m);
    }
    o[4] = fmul(W[22], u[4]);
    o[13] = fmul(W[31], u[4]);
}

/* One short subband, as above; the overlap's last six values are 0. */
inline void short_subband(float* u, const float* S, float* ycol, const float* prev, float* o) {
    imdct6_3(u);
    for (int j = 0; j < 3; j++) {
        if (prev) {
            ycol[32 * j] = prev[j];
            ycol[32 * (3 + j)] = prev[3 + j];
            ycol[32 * (6 + j)] = prev[6 + j] + S[j] * u[3 + j];
            ycol[32 * (9 + j)] = prev[9 + j] + S[3 + j] * u[5 - j];
            ycol[32 * (12 + j)] = (prev[12 + j] + S[6 + j] * u[2 - j]) + S[j] * u[9 + j];
            ycol[32 * (15 + j)] = (prev[15 + j] + S[9 + j] * u[j]) + S[3 + j] * u[11 - j];
        } else {
            ycol[32 * (6 + j)] += S[j] * u[3 + j];
            ycol[32 * (9 + j)] += S[3 + j] * u[5 - j];
            ycol[32 * (12 + j)] += S[6 + j] * u[2 - j] + S[j] * u[9 + j];
            ycol[32 * (15 + j)] += S[9 + j] * u[j] + S[3 + j] * u[11 - j];
        }
    }
    for (int k = 0; k < 3; k++) {
        o[k] = S[6 + k] * u[8 - k] + S[k] * u[15 + k];
        o[3 + k] = S[9 + k] * u[6 + k] + S[3 + k] * u[17 - k];
        o[6 + k] = S[6 + k] * u[14 - k];
        o[9 + k] = S[9 + k] * u[12 + k];
    }
    for (int k = 12; k < 18; k++) o[k] = 0.0f;
}

} // namespace

extern "C" {

int hybrid(float* xin, float* xprev, float* y, int btype, int nlong, int ntot, int nprev) {
    const int mixed = btype & L3_MIXED_WINDOWS;
    btype &= 3;
    const float* W = win[btype == 2 ? 0 : btype];
    const float* S = win[2];
    const int nl = subbands(nlong);
    const int nt = subbands(ntot);
    const int np = subbands(nprev);
    float o[18];
    int sb = 0;
    for (; sb < nl; sb++) {
        float* u = xin + 18 * sb;
        long_subband(u, mixed && sb < 2 ? win[0] : W, y + sb, xprev + 18 * sb, o);
        for (int k = 0; k < 18; k++) u[k] = o[k];
    }
    for (; sb < nt; sb++) {
        float* u = xin + 18 * sb;
        short_subband(u, S, y + sb, xprev + 18 * sb, o);
        for (int k = 0; k < 18; k++) u[k] = o[k];
    }
    for (; sb < np; sb++) {
        const float* p = xprev + 18 * sb;
        for (int t = 0; t < 18; t++) y[32 * t + sb] = p[t];
    }
    const int result = 18 * sb;
    for (int c = sb; c < band_limit_nsb && c < 32; c++)
        for (int t = 0; t < 18; t++) y[32 * t + c] = 0.0f;
    return result;
}

int hybrid_sum(float* xin, float* xin_left, float* y, int btype, int nlong, int ntot) {
    const int mixed = btype & L3_MIXED_WINDOWS;
    btype &= 3;
    const float* W = win[btype == 2 ? 0 : btype];
    const float* S = win[2];
    const int nl = subbands(nlong);
    const int nt = subbands(ntot);
    float o[18];
    int sb = 0;
    for (; sb < nl; sb++) {
        long_subband(xin + 18 * sb, mixed && sb < 2 ? win[0] : W, y + sb, nullptr, o);
        float* acc = xin_left + 18 * sb;
        for (int k = 0; k < 18; k++) acc[k] = fadd(acc[k], o[k]);
    }
    for (; sb < nt; sb++) {
        short_subband(xin + 18 * sb, S, y + sb, nullptr, o);
        float* acc = xin_left + 18 * sb;
        for (int k = 0; k < 12; k++) acc[k] += o[k];
    }
    return 18 * sb;
}

void sum_f_bands(float* a, float* b, int n) {
    for (int i = 0; i < n; i++) a[i] = fadd(a[i], b[i]);
}

void FreqInvert(float* y, int n) {
    const int nsb = subbands(n);
    for (int t = 1; t < 18; t += 2)
        for (int sb = 1; sb - 1 < nsb && sb < 32; sb += 2) y[32 * t + sb] = -y[32 * t + sb];
}

} /* extern "C" */
