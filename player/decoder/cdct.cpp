/* The fast DCT of the polyphase synthesis in single precision: a first butterfly of size N, then
 * butterflies on groups of N/2, ..., 2, then recombinations on groups of 4, 8, ..., N. The result is
 * the unnormalised DCT-II c[k] = sum_m x[m] cos(pi (2m + 1) k / 2N). The quarter-rate player path
 * uses the 8-point members; the others are exported for completeness of the family. */
#include "player/decoder/cdct.h"

extern "C" {
float coef32[31];

float* dct_coef_addr(void)
{
    return coef32;
}
}

namespace {

/* Start of the coefficient run for a butterfly of size m (m = 32, 16, 8, 4, 2). */
int coef_run(int m)
{
    switch (m) {
    case 32: return 0;
    case 16: return 16;
    case 8: return 24;
    case 4: return 28;
    default: return 30;
    }
}

/* The transform of size n (32, 16, 8) on n prepared inputs. */
void dct_float(const float* x, float* c, int n)
{
    float a[32];
    float b[32];
    /* First butterfly of size n. */
    const float* k = coef32 + coef_run(n);
    for (int p = 0; p < n / 2; p++) {
        a[p] = x[p] + x[n - 1 - p];
        a[n / 2 + p] = k[p] * (x[p] - x[n - 1 - p]);
    }
    /* Butterflies on groups of m = n/2 ... 2. */
    float* src = a;
    float* dst = b;
    for (int m = n / 2; m >= 2; m /= 2) {
        k = coef32 + coef_run(m);
        for (int g = 0; g < n; g += m) {
            for (int p = 0; p < m / 2; p++) {
                dst[g + p] = src[g + p] + src[g + m - 1 - p];
                dst[g + m / 2 + p] = k[p] * (src[g + p] - src[g + m - 1 - p]);
            }
        }
        float* t = src;
        src = dst;
        dst = t;
    }
    /* Recombinations on groups of m = 4 ... n; the last one writes c. */
    for (int m = 4; m <= n; m *= 2) {
        float* out = (m == n) ? c : dst;
        for (int g = 0; g < n; g += m) {
            for (int q = 0; q < m / 2; q++) {
                out[g + 2 * q] = src[g + q];
            }
            for (int q = 0; q < m / 2 - 1; q++) {
                out[g + 2 * q + 1] = src[g + m / 2 + q] + src[g + m / 2 + q + 1];
            }
            out[g + m - 1] = src[g + m - 1];
        }
        float* t = src;
        src = out;
        dst = t;
    }
}

} /* namespace */

extern "C" {

void fdct32(float* x, float* c)
{
    dct_float(x, c, 32);
}

void fdct32_dual(float* x, float* c)
{
    float y[32];
    for (int m = 0; m < 32; m++) {
        y[m] = x[2 * m];
    }
    dct_float(y, c, 32);
}

void fdct32_dual_mono(float* x, float* c)
{
    float y[32];
    for (int m = 0; m < 32; m++) {
        y[m] = (x[2 * m] + x[2 * m + 1]) * 0.5f;
    }
    dct_float(y, c, 32);
}

void fdct16(float* x, float* c)
{
    float y[16];
    for (int m = 0; m < 15; m++) {
        y[m] = x[m];
    }
    y[15] = 0.0f;
    dct_float(y, c, 16);
}

void fdct16_dual(float* x, float* c)
{
    float y[16];
    for (int m = 0; m < 15; m++) {
        y[m] = x[2 * m];
    }
    y[15] = 0.0f;
    dct_float(y, c, 16);
}

void fdct16_dual_mono(float* x, float* c)
{
    float y[16];
    for (int m = 0; m < 15; m++) {
        y[m] = (x[2 * m] + x[2 * m + 1]) * 0.5f;
    }
    y[15] = 0.0f;
    dct_float(y, c, 16);
}

void fdct8(float* x, float* c)
{
    dct_float(x, c, 8);
}

void fdct8_dual(float* x, float* c)
{
    float y[8];
    for (int m = 0; m < 8; m++) {
        y[m] = x[2 * m];
    }
    dct_float(y, c, 8);
}

void fdct8_dual_mono(float* x, float* c)
{
    float y[8];
    for (int m = 0; m < 8; m++) {
        y[m] = (x[2 * m] + x[2 * m + 1]) * 0.5f;
    }
    dct_float(y, c, 8);
}

} /* extern "C" */
