/* The fixed-point synthesis members: FixedMul, the Q16.16 tables and ring, the 8- and 16-point
 * transforms and windows in Q16.16. Same structure and order of terms as the float members
 * (cdct, cwinm); the precision lost on the way: inputs truncated to multiples of 2^-16, the
 * transform coefficients truncated likewise (the window coefficients are exact), every product
 * floored to 2^-16.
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
    long long p = (long long)a * (long long)b; /* exact: |p| <= 2^62 */
    return (int)(unsigned)(unsigned long long)(p >> 16); /* floor, low 32 bits of the quotient */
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

/* The transform of size n (16 or 8) on n Q16.16 inputs. */
void dct_fixed(const int* x, int* c, int n)
{
    int a[16];
    int b[16];
    const int* k = coef32fx + coef_run(n);
    for (int p = 0; p < n / 2; p++) {
        a[p] = fx_add(x[p], x[n - 1 - p]);
        a[n / 2 + p] = FixedMul(k[p], fx_sub(x[p], x[n - 1 - p]));
    }
    int* src = a;
    int* dst = b;
    for (int m = n / 2; m >= 2; m /= 2) {
        k = coef32fx + coef_run(m);
        for (int g = 0; g < n; g += m) {
            for (int p = 0; p < m / 2; p++) {
                dst[g + p] = fx_add(src[g + p], src[g + m - 1 - p]);
                dst[g + m / 2 + p] = FixedMul(k[p], fx_sub(src[g + p], src[g + m - 1 - p]));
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

/* A 64-bit window sum (Q16.16) as a sample: floor to an integer, limited to -32768..32767. */
short fx_limit(long long s)
{
    long long v = s >> 16;
    if (v > 32767) {
        return 32767;
    }
    if (v < -32768) {
        return -32768;
    }
    return (short)v;
}

void window_fixed(const int* v, int p, int n, short* pcm)
{
    const int* w = wincoeffx;
    const int mask = 16 * n - 1;
    const int d = 32 / n;
    for (int j = 0; j < n / 2; j++) {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += FixedMul(w[16 * d * j + 2 * i], v[(p + n / 2 + j + 2 * n * i) & mask]);
            sum -= FixedMul(w[16 * d * j + 2 * i + 1], v[(p + 3 * n / 2 - j + 2 * n * i) & mask]);
        }
        pcm[j] = fx_limit(sum);
    }
    {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += FixedMul(w[256 + i], v[(p + n + 2 * n * i) & mask]);
        }
        pcm[n / 2] = fx_limit(sum);
    }
    for (int j = n / 2 + 1; j < n; j++) {
        long long sum = 0;
        for (int i = 0; i < 8; i++) {
            sum += FixedMul(w[16 * d * (n - j) + 15 - 2 * i], v[(p + 3 * n / 2 - j + 2 * n * i) & mask]);
            sum += FixedMul(w[16 * d * (n - j) + 14 - 2 * i], v[(p + n / 2 + j + 2 * n * i) & mask]);
        }
        pcm[j] = fx_limit(sum);
    }
}

} /* namespace */

extern "C" {

void fdct8fx(float* x, int* c)
{
    int X[8];
    for (int m = 0; m < 8; m++) {
        X[m] = fx_from_float(x[m]);
    }
    dct_fixed(X, c, 8);
}

void fdct16fx(float* x, int* c)
{
    int X[16];
    for (int m = 0; m < 16; m++) {
        X[m] = fx_from_float(x[m]);
    }
    X[15] = 0; /* subband 15 is converted but taken as 0, as in fdct16 */
    dct_fixed(X, c, 16);
}

void window8_fx(int* vbuf, int vb_ptr, short* pcm)
{
    window_fixed(vbuf, vb_ptr, 8, pcm);
}

void window16fx(int* vbuf, int vb_ptr, short* pcm)
{
    window_fixed(vbuf, vb_ptr, 16, pcm);
}

} /* extern "C" */
