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
 * int range are limited to it (NaN gives 0), so that the conversion is always defined.
 * Two ways that give the same int for every float. The float arithmetic serves where floats are
 * hardware operations (the host's SSE). Elsewhere (the camera, where each float operation is a
 * software routine) the int is read off the float's bits: the product by 65536 only moves the
 * exponent (it is exact, or overflows to an infinity that the limit catches), so integer shifts
 * do the multiplication, the comparisons and the conversion (DECODER_INTEGER_FLOAT defined selects
 * this form on the host too). */
static inline int fx_from_float_arith(float x)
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
static inline int fx_from_float_bits(float x)
{
    unsigned u;
    __builtin_memcpy(&u, &x, sizeof u);
    const unsigned field = (u >> 23) & 0xFFu;
    const unsigned e = field - 111u; /* the exponent of x * 65536 (field - 127 + 16), if < 31 */
    if (e < 31u) {
        /* 1 <= |x * 65536| < 2^31: the 24-bit significand, shifted into place and truncated */
        const unsigned magnitude = (((u & 0x7FFFFFu) | 0x800000u) << 8) >> (31u - e);
        const unsigned sign = 0u - (u >> 31);
        return (int)((magnitude ^ sign) - sign);
    }
    if (field < 111u) {
        return 0; /* |x * 65536| < 1, zeros and subnormals included */
    }
    if (field == 0xFFu && (u & 0x7FFFFFu) != 0) {
        return 0; /* NaN */
    }
    return (u >> 31) ? -2147483647 - 1 : 2147483647; /* |x * 65536| >= 2^31, infinities too */
}
static inline int fx_from_float(float x)
{
#if defined(__SSE_MATH__) && !defined(DECODER_INTEGER_FLOAT)
    return fx_from_float_arith(x);
#else
    return fx_from_float_bits(x);
#endif
}
#endif

#endif
