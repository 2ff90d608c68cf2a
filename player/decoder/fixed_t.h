/* Q16.16 fixed point for the Layer III synthesis.
 *
 * A Q16.16 number is a signed 32-bit int holding value x 65536: 16 integer bits including the
 * sign and 16 fraction bits, range -32768 .. 32768 - 2^-16. Additions and subtractions wrap modulo
 * 2^32 (done through unsigned arithmetic, so that the wrap is defined); FixedMul keeps bits 16..47
 * of the 64-bit product, floor(a x b / 65536), without rounding or saturation. Floats enter the
 * format by x 65536 and truncation toward zero, range-checked first. */
#ifndef PLAYER_DECODER_FIXED_T_H
#define PLAYER_DECODER_FIXED_T_H

#ifdef __cplusplus
extern "C" {
#endif

int FixedMul(int a, int b);

extern int coef32fx[31];     /* coef32 x 65536, truncated; built by gencoef */
extern int wincoeffx[264];   /* wincoef x 65536 (exact); rebuilt by sbt_init */
extern int vbuffx[512];      /* the fixed-point ring; the 8-point path uses 0-127 */
int* dct_coef_addrfx(void);

void fdct8fx(float* x, int* c);
void window8_fx(int* vbuf, int vb_ptr, short* pcm);
void fdct16fx(float* x, int* c);
void window16fx(int* vbuf, int vb_ptr, short* pcm);

#ifdef __cplusplus
}

/* FixedMul's product, inline for the transform and window loops. */
static inline int fx_mul(int a, int b)
{
    long long p = (long long)a * (long long)b; /* exact: |p| <= 2^62 */
    return (int)(unsigned)(unsigned long long)(p >> 16); /* floor, low 32 bits of the quotient */
}

/* Q16.16 addition and subtraction, wrapping modulo 2^32. */
static inline int fx_add(int a, int b)
{
    return (int)((unsigned)a + (unsigned)b);
}
static inline int fx_sub(int a, int b)
{
    return (int)((unsigned)a - (unsigned)b);
}
/* A float x 65536 (single precision) to Q16.16 by truncation toward zero. Values beyond the
 * int range are limited to it (NaN gives 0), so that the conversion is always defined. */
static inline int fx_from_float(float x)
{
    float v = x * 65536.0f;
    if (v >= 2147483648.0f) {
        return 2147483647;
    }
    if (v >= -2147483648.0f) {
        return (int)v;
    }
    if (v < 0.0f) {
        return -2147483647 - 1;
    }
    return 0; /* NaN */
}
#endif

#endif
