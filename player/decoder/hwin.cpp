/* Layer III hybrid filter bank. A granule slot holds 32 subbands of 18 lines; after the
 * transform it holds the overlap (second half of each windowed IMDCT output), which the next
 * granule adds to its output. yout is 18 time slots of 32 subbands: y[t][sb] = yout[32 t + sb].
 * Everything runs in fixed point: the lines, overlaps and yout are Q24.8, the windows and the alias
 * coefficients Q2.30 (formats in fixed_t.h). On the host the table of host_simd.h may take the
 * butterflies, the eight lowest subbands of an all-long block and their inversion (host/hwin_*.cpp).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/hwin.h"

#include "platform/vxworks.h"
#include "player/decoder/cupl3.h"
#include "player/decoder/fixed_t.h"
#include "player/decoder/mdct.h"

#include "player/decoder/host_simd.h"

extern "C" {

float win[4][36];
float csa[8][2];
int winfx[4][36];
int winfx2[4][36];
int csafx[8][2];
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
    /* winfx2 doubled, exactly: every window value lies in [-1, 1) (the values 1.0 of the start
     * and stop windows are negated by the sign folding), so 2 winfx in [-2^31, 2^31) */
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 36; i++) {
            winfx[k][i] = fx_q30_of_float(w[k][i]);
            winfx2[k][i] = fx_scale2(winfx[k][i], 1);
        }
    /* the alias coefficients in Q2.30, from csa (which the table set-up builds before it calls
     * this) */
    for (int i = 0; i < 8; i++) {
        csafx[i][0] = fx_q30_of_float(csa[i][0]);
        csafx[i][1] = fx_q30_of_float(csa[i][1]);
    }
}

void antialias(int* x, int n) {
    if (n > 31) n = 31;
    if (const auto host = host_simd::paths().antialias) {
        if (n >= 1) {
            host(x, n);
            return;
        }
    }
    for (int b = 1; b <= n; b++) {
        int* lo = x + 18 * b - 1;
        int* hi = x + 18 * b;
        for (int i = 0; i < 8; i++) {
            const int a = lo[-i];
            const int c = hi[i];
            lo[-i] = fx_mul30(csafx[i][0], a) - fx_mul30(csafx[i][1], c);
            hi[i] = fx_mul30(csafx[i][0], c) + fx_mul30(csafx[i][1], a);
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

/* A window value (Q2.30) times a transform output (Q24.8). The sums that follow wrap only for
 * values far beyond any stream's; they wrap defined, through unsigned arithmetic. */
inline int wmul(int w, int u) { return fx_mul30(w, u); }

/* The transforms' inputs limited to +-2^26, where they cannot wrap (mdct.cpp). */
inline void limit_lines(int* u) {
    for (int k = 0; k < 18; k++) {
        const int v = u[k];
        u[k] = v > kFxLineLimit ? kFxLineLimit : v < -kFxLineLimit ? -kFxLineLimit : v;
    }
}

/* One long subband: IMDCT, windowed first half (+ the previous overlap, or + what is already in
 * y) into y column sb, windowed second half as overlap values o[18]. o may be u itself (the
 * overlap in place): each value of u[0..8] is read before any store that could overwrite it, and
 * u[9..17] are no longer read by then. W2 is the window doubled (winfx2): each product is
 * fx_mul30's, formed from 2 W and 2 x (fx_mul30_by4), as every transform output x is at most
 * 11.76 x 2^26 + 20 < 2^30 in magnitude (the largest sum of |cos| over the 18 inputs of one
 * output, the inputs limited to 2^26, and the factorisation's roundings). */
inline void long_subband(int* u, const int* W2, int* ycol, const int* prev, int* o) {
    limit_lines(u);
    imdct18(u);
    auto mul = [](int w2, int x) { return fx_mul30_by4(w2, fx_scale2(x, 1)); };
    for (int j = 0; j < 9; j++) {
        ycol[32 * j] = fx_add(prev ? prev[j] : ycol[32 * j], mul(W2[j], u[9 + j]));
        ycol[32 * (9 + j)] = fx_add(prev ? prev[9 + j] : ycol[32 * (9 + j)], mul(W2[9 + j], u[17 - j]));
    }
    const int c = u[4];
    for (int k = 0; k < 4; k++) {
        const int h = u[k];
        const int m = u[8 - k];
        o[k] = mul(W2[18 + k], m);
        o[8 - k] = mul(W2[26 - k], h);
        o[9 + k] = mul(W2[27 + k], h);
        o[17 - k] = mul(W2[35 - k], m);
    }
    o[4] = mul(W2[22], c);
    o[13] = mul(W2[31], c);
}

/* The doubled window of the window row W of winfx. */
inline const int* doubled(const int* W) { return &winfx2[0][0] + (W - &winfx[0][0]); }

/* Whether the host's eight-subband entries may take a block: every transformed subband long
 * (nt <= nl), all with one window (a mixed block's two lowest subbands take the normal window, the
 * others' too unless the block is a start or a stop block). */
/* -y[t][sb] for odd t and odd sb from first on, with sb - 1 < nsb. */
template <int first>
inline void invert_odd(int* y, int nsb) {
    for (int t = 1; t < 18; t += 2)
        for (int sb = first; sb - 1 < nsb && sb < 32; sb += 2) y[32 * t + sb] = fx_sub(0, y[32 * t + sb]);
}

inline bool one_long_window(int nl, int nt, int btype, int mixed) {
    return nl >= 1 && nt <= nl && !(mixed && (btype == 1 || btype == 3));
}

/* One short subband, as above; the overlap's last six values are 0. */
inline void short_subband(int* u, const int* S, int* ycol, const int* prev, int* o) {
    limit_lines(u);
    imdct6_3(u);
    for (int j = 0; j < 3; j++) {
        if (prev) {
            ycol[32 * j] = prev[j];
            ycol[32 * (3 + j)] = prev[3 + j];
            ycol[32 * (6 + j)] = fx_add(prev[6 + j], wmul(S[j], u[3 + j]));
            ycol[32 * (9 + j)] = fx_add(prev[9 + j], wmul(S[3 + j], u[5 - j]));
            ycol[32 * (12 + j)] = fx_add(fx_add(prev[12 + j], wmul(S[6 + j], u[2 - j])), wmul(S[j], u[9 + j]));
            ycol[32 * (15 + j)] = fx_add(fx_add(prev[15 + j], wmul(S[9 + j], u[j])), wmul(S[3 + j], u[11 - j]));
        } else {
            ycol[32 * (6 + j)] = fx_add(ycol[32 * (6 + j)], wmul(S[j], u[3 + j]));
            ycol[32 * (9 + j)] = fx_add(ycol[32 * (9 + j)], wmul(S[3 + j], u[5 - j]));
            ycol[32 * (12 + j)] =
                fx_add(ycol[32 * (12 + j)], fx_add(wmul(S[6 + j], u[2 - j]), wmul(S[j], u[9 + j])));
            ycol[32 * (15 + j)] =
                fx_add(ycol[32 * (15 + j)], fx_add(wmul(S[9 + j], u[j]), wmul(S[3 + j], u[11 - j])));
        }
    }
    for (int k = 0; k < 3; k++) {
        o[k] = fx_add(wmul(S[6 + k], u[8 - k]), wmul(S[k], u[15 + k]));
        o[3 + k] = fx_add(wmul(S[9 + k], u[6 + k]), wmul(S[3 + k], u[17 - k]));
        o[6 + k] = wmul(S[6 + k], u[14 - k]);
        o[9 + k] = wmul(S[9 + k], u[12 + k]);
    }
    for (int k = 12; k < 18; k++) o[k] = 0;
}

} // namespace

extern "C" {

int hybrid(int* xin, int* xprev, int* y, int btype, int nlong, int ntot, int nprev) {
    const int mixed = btype & L3_MIXED_WINDOWS;
    btype &= 3;
    const int* W = winfx[btype == 2 ? 0 : btype];
    const int* S = winfx[2];
    const int nl = subbands(nlong);
    const int nt = subbands(ntot);
    const int np = subbands(nprev);
    int o[18];
    int sb = 0;
    const auto host = host_simd::paths().hybrid_long8;
    if (host && one_long_window(nl, nt, btype, mixed)) {
        host(xin, xprev, y, W, nl, np, band_limit_nsb); /* the eight lowest columns, all of them */
        sb = 8;
    }
    const int top = nl > nt ? (nl > np ? nl : np) : (nt > np ? nt : np);
    for (; sb < nl; sb++) {
        int* u = xin + 18 * sb;
        long_subband(u, doubled(mixed && sb < 2 ? winfx[0] : W), y + sb, xprev + 18 * sb, u); /* overlap in place */
    }
    for (; sb < nt; sb++) {
        int* u = xin + 18 * sb;
        short_subband(u, S, y + sb, xprev + 18 * sb, o);
        for (int k = 0; k < 18; k++) u[k] = o[k];
    }
    for (; sb < np; sb++) {
        const int* p = xprev + 18 * sb;
        for (int t = 0; t < 18; t++) y[32 * t + sb] = p[t];
    }
    for (int c = sb; c < band_limit_nsb && c < 32; c++)
        for (int t = 0; t < 18; t++) y[32 * t + c] = 0;
    return 18 * top;
}

int hybrid_sum(int* xin, int* xin_left, int* y, int btype, int nlong, int ntot) {
    const int mixed = btype & L3_MIXED_WINDOWS;
    btype &= 3;
    const int* W = winfx[btype == 2 ? 0 : btype];
    const int* S = winfx[2];
    const int nl = subbands(nlong);
    const int nt = subbands(ntot);
    int o[18];
    int sb = 0;
    const auto host = host_simd::paths().hybrid_sum_long8;
    if (host && one_long_window(nl, nt, btype, mixed)) {
        host(xin, xin_left, y, W, nl); /* subbands 0-7 */
        sb = nl < 8 ? nl : 8;
    }
    for (; sb < nl; sb++) {
        long_subband(xin + 18 * sb, doubled(mixed && sb < 2 ? winfx[0] : W), y + sb, nullptr, o);
        int* acc = xin_left + 18 * sb;
        for (int k = 0; k < 18; k++) acc[k] = fx_add(acc[k], o[k]);
    }
    for (; sb < nt; sb++) {
        short_subband(xin + 18 * sb, S, y + sb, nullptr, o);
        int* acc = xin_left + 18 * sb;
        for (int k = 0; k < 12; k++) acc[k] = fx_add(acc[k], o[k]);
    }
    return 18 * sb;
}

void sum_f_bands(int* a, int* b, int n) {
    const auto host = host_simd::paths().sum_lines;
    if (host) {
        host(a, b, n);
        return;
    }
    for (int i = 0; i < n; i++) a[i] = fx_add(a[i], b[i]);
}

void FreqInvert(int* y, int n) {
    const int nsb = subbands(n);
    const auto host = host_simd::paths().freq_invert8;
    if (host && nsb >= 1) {
        host(y, nsb); /* columns 0-7 */
        invert_odd<9>(y, nsb);
        return;
    }
    invert_odd<1>(y, nsb);
}

} /* extern "C" */
