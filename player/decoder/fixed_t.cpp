/* The fixed-point synthesis members: FixedMul, the Q16.16 coefficient tables, the Q24.8 ring, the
 * 8- and 16-point transforms and windows (formats in fixed_t.h). Same structure and order of terms
 * as the float members (cdct, cwinm); the precision lost on the way: inputs truncated to multiples
 * of 2^-8, the transform coefficients truncated to multiples of 2^-16 (the window coefficients are
 * exact), every product floored to 2^-8.
 * The window sum is accumulated in 64 bits and the sample limited to -32768..32767, as the float
 * path does: wrapping it would turn every overload into a full-scale click of the opposite sign. */
#include "player/decoder/fixed_t.h"

extern "C" {

int coef32fx[31];
int wincoeffx[264];
int vbuffx[512];

int* dct_coef_addrfx(void)
{
    return coef32fx;
}

int FixedMul(int a, int b)
{
    return fx_mul(a, b);
}

} /* extern "C" */

namespace {

int coef_run(int m)
{
    switch (m) {
    case 16: return 16;
    case 8: return 24;
    case 4: return 28;
    default: return 30;
    }
}

/* The transform of size n (16 or 8) on n Q24.8 inputs. */
template <int n>
void dct_fixed(const int* x, int* c)
{
    int a[16];
    int b[16];
    const int* k = coef32fx + coef_run(n);
    for (int p = 0; p < n / 2; p++) {
        a[p] = fx_add(x[p], x[n - 1 - p]);
        a[n / 2 + p] = fx_mul(k[p], fx_sub(x[p], x[n - 1 - p]));
    }
    int* src = a;
    int* dst = b;
    for (int m = n / 2; m >= 2; m /= 2) {
        k = coef32fx + coef_run(m);
        for (int g = 0; g < n; g += m) {
            for (int p = 0; p < m / 2; p++) {
                dst[g + p] = fx_add(src[g + p], src[g + m - 1 - p]);
                dst[g + m / 2 + p] = fx_mul(k[p], fx_sub(src[g + p], src[g + m - 1 - p]));
            }
        }
        int* t = src;
        src = dst;
        dst = t;
    }
    for (int m = 4; m <= n; m *= 2) {
        int* out = (m == n) ? c : dst;
        for (int g = 0; g < n; g += m) {
            for (int q = 0; q < m / 2; q++) {
                out[g + 2 * q] = src[g + q];
            }
            for (int q = 0; q < m / 2 - 1; q++) {
                out[g + 2 * q + 1] = fx_add(src[g + m / 2 + q], src[g + m / 2 + q + 1]);
            }
            out[g + m - 1] = src[g + m - 1];
        }
        int* t = src;
        src = out;
        dst = t;
    }
}

template <int n>
void window_fixed(const int* v, int p, short* pcm)
{
    const int* w = wincoeffx;
    const int mask = 16 * n - 1;
    const int d = 32 / n;
    for (int j = 0; j < n / 2; j++) {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += fx_mul(w[16 * d * j + 2 * i], v[(p + n / 2 + j + 2 * n * i) & mask]);
            sum -= fx_mul(w[16 * d * j + 2 * i + 1], v[(p + 3 * n / 2 - j + 2 * n * i) & mask]);
        }
        pcm[j] = fx_sample(sum);
    }
    {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += fx_mul(w[256 + i], v[(p + n + 2 * n * i) & mask]);
        }
        pcm[n / 2] = fx_sample(sum);
    }
    for (int j = n / 2 + 1; j < n; j++) {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += fx_mul(w[16 * d * (n - j) + 15 - 2 * i], v[(p + 3 * n / 2 - j + 2 * n * i) & mask]);
            sum += fx_mul(w[16 * d * (n - j) + 14 - 2 * i], v[(p + n / 2 + j + 2 * n * i) & mask]);
        }
        pcm[j] = fx_sample(sum);
    }
}

} /* namespace */

extern "C" {

void fdct8fx(float* x, int* c)
{
    int X[8];
    for (int m = 0; m < 8; m++) {
        X[m] = fx_data_from_float(x[m]);
    }
    fdct8fx_q(X, c);
}

void fdct8fx_q(const int* x, int* c)
{
    /* the 8-point member written out: the same butterflies, products and sums as the general
     * transform, without its loop and buffer bookkeeping (this runs for every output block) */
    int X[8];
    for (int m = 0; m < 8; m++) {
        const int v = x[m];
        X[m] = v > kFxDataLimit ? kFxDataLimit : v < -kFxDataLimit ? -kFxDataLimit : v;
    }
    const int* k = coef32fx;
    int s1[8], s2[8], s3[8];
    for (int q = 0; q < 4; q++) {
        s1[q] = fx_add(X[q], X[7 - q]);
        s1[4 + q] = fx_mul(k[24 + q], fx_sub(X[q], X[7 - q]));
    }
    for (int g = 0; g < 8; g += 4) {
        for (int q = 0; q < 2; q++) {
            s2[g + q] = fx_add(s1[g + q], s1[g + 3 - q]);
            s2[g + 2 + q] = fx_mul(k[28 + q], fx_sub(s1[g + q], s1[g + 3 - q]));
        }
    }
    for (int g = 0; g < 8; g += 2) {
        s3[g] = fx_add(s2[g], s2[g + 1]);
        s3[g + 1] = fx_mul(k[30], fx_sub(s2[g], s2[g + 1]));
    }
    /* recombination in groups of 4, then of 8 */
    c[0] = s3[0];
    c[4] = s3[1];
    c[2] = fx_add(s3[2], s3[3]);
    c[6] = s3[3];
    const int t4 = s3[4], t5 = fx_add(s3[6], s3[7]), t6 = s3[5], t7 = s3[7];
    c[1] = fx_add(t4, t5);
    c[3] = fx_add(t5, t6);
    c[5] = fx_add(t6, t7);
    c[7] = t7;
}

void fdct16fx(float* x, int* c)
{
    /* the 16-point transform's largest sum of |coefficient| is 21.8: its inputs are limited to
     * +-2^26 (21.8 x 2^26 < 2^31) */
    int X[16];
    for (int m = 0; m < 16; m++) {
        const int v = fx_data_from_float(x[m]);
        X[m] = v > kFxDataLimit / 2 ? kFxDataLimit / 2 : v < -kFxDataLimit / 2 ? -kFxDataLimit / 2 : v;
    }
    X[15] = 0; /* subband 15 is converted but taken as 0, as in fdct16 */
    dct_fixed<16>(X, c);
}

void window8_fx(int* vbuf, int vb_ptr, short* pcm)
{
    /* The 8-point window written out (it runs for every output block). Sample n (1..3) and
     * sample 8 - n read the same 16 ring entries, so both sums are formed in one pass; each
     * product is the one of the general window, and 64-bit integer sums do not depend on the
     * order of their terms. */
    const int* w = wincoeffx;
    const int p = vb_ptr;
    {
        long long s0 = 0, s4 = 0;
        for (int i = 0; i < 8; i++) {
            s0 += fx_mul(w[2 * i], vbuf[(p + 4 + 16 * i) & 127]);
            s0 -= fx_mul(w[2 * i + 1], vbuf[(p + 12 + 16 * i) & 127]);
            s4 += fx_mul(w[256 + i], vbuf[(p + 8 + 16 * i) & 127]);
        }
        pcm[0] = fx_sample(s0);
        pcm[4] = fx_sample(s4);
    }
    for (int n = 1; n < 4; n++) {
        const int* wa = w + 64 * n;      /* sample n */
        const int* wb = w + 64 * n + 15; /* sample 8 - n, its row read backwards */
        long long sa = 0, sb = 0;
        for (int i = 0; i < 8; i++) {
            const int va = vbuf[(p + 4 + n + 16 * i) & 127];
            const int vb = vbuf[(p + 12 - n + 16 * i) & 127];
            sa += fx_mul(wa[2 * i], va);
            sa -= fx_mul(wa[2 * i + 1], vb);
            sb += fx_mul(wb[-2 * i], va);
            sb += fx_mul(wb[-2 * i - 1], vb);
        }
        pcm[n] = fx_sample(sa);
        pcm[8 - n] = fx_sample(sb);
    }
}

void window16fx(int* vbuf, int vb_ptr, short* pcm)
{
    window_fixed<16>(vbuf, vb_ptr, pcm);
}

} /* extern "C" */
