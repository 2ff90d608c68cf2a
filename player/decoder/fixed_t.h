/* Fixed point for the Layer III synthesis.
 *
 * Two formats. The coefficients (coef32fx, wincoeffx) are Q16.16: a signed 32-bit int holding
 * value x 65536, 16 integer bits including the sign and 16 fraction bits. The data (the transform's
 * inputs and values, the ring, the window sums) are Q24.8: value x 256, 24 integer bits and 8
 * fraction bits, so that a sample value of full scale (32768) leaves 2^8 of headroom. FixedMul of a
 * Q16.16 coefficient and a Q24.8 value is the Q24.8 product: it keeps bits 16..47 of the 64-bit
 * product, floor(a x b / 65536), without rounding or saturation. Additions and subtractions are
 * plain 32-bit operations (done through unsigned arithmetic, so that a wrap would be defined).
 *
 * Headroom: the data enter the format limited to +-2^27 (value +-524288, 16 times full scale). The
 * largest sum of |coefficient| that any value inside the 8-point transform has over the 8 inputs is
 * 9.15 (the first odd value of the second group after the size-2 butterflies), so no value inside
 * the transform can exceed 9.15 x 2^27 < 2^31: nothing wraps. The window sums are 64-bit and the
 * sample is limited to -32768..32767. Q16.16 data, by contrast, wrap as soon as a transform value
 * reaches 32768, which a full-scale sine in one subband already does. */
#ifndef PLAYER_DECODER_FIXED_T_H
#define PLAYER_DECODER_FIXED_T_H

#ifdef __cplusplus
extern "C" {
#endif

int FixedMul(int a, int b);

extern int coef32fx[31];     /* coef32 x 65536, truncated; built by gencoef */
extern int wincoeffx[264];   /* wincoef x 65536 (exact); rebuilt by sbt_init */
extern int vbuffx[512];      /* the fixed-point ring (Q24.8); the 8-point path uses 0-127 */
int* dct_coef_addrfx(void);

/* The transforms take floats and give Q24.8 values; the windows take a Q24.8 ring. */
void fdct8fx(float* x, int* c);
/* fdct8fx on 8 Q24.8 values (limited to +-2^27 first): Layer III's transform output */
void fdct8fx_q(const int* x, int* c);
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

/* Additions and subtractions in either format, wrapping modulo 2^32 (the data's headroom keeps
 * the synthesis from ever needing the wrap). */
static inline int fx_add(int a, int b)
{
    return (int)((unsigned)a + (unsigned)b);
}
static inline int fx_sub(int a, int b)
{
    return (int)((unsigned)a - (unsigned)b);
}
/* A float x 65536 (single precision) to Q16.16 by truncation toward zero (the coefficients). Values beyond the
 * int range are limited to it (NaN gives 0), so that the conversion is always defined.
 * Two ways that give the same int for every float. The float arithmetic serves where floats are
 * hardware operations (the host's SSE). Elsewhere (the camera, where each float operation is a
 * software routine) the int is read off the float's bits: the product by 65536 only moves the
 * exponent (it is exact, or overflows to an infinity that the limit catches), so integer shifts
 * do the multiplication, the comparisons and the conversion. */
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
#if defined(__SSE_MATH__)
    return fx_from_float_arith(x);
#else
    return fx_from_float_bits(x);
#endif
}
/* The data format: 8 fraction bits, inputs limited to +-kFxDataLimit (see the top of this file). */
enum { kFxDataFrac = 8, kFxDataLimit = 1 << 27 };

/* A float x 256 (single precision, exact: it moves the exponent only) to Q24.8 by truncation toward
 * zero, limited to +-2^27 (NaN gives 0). The two forms give the same int for every float, as the
 * two Q16.16 forms above do. */
static inline int fx_data_from_float_arith(float x)
{
    const float v = x * (float)(1 << kFxDataFrac);
    if (v >= 134217728.0f) { /* 2^27 */
        return kFxDataLimit;
    }
    if (v > -134217728.0f) {
        return (int)v;
    }
    if (v < 0.0f) {
        return -kFxDataLimit;
    }
    return 0; /* NaN */
}
static inline int fx_data_from_float_bits(float x)
{
    unsigned u;
    __builtin_memcpy(&u, &x, sizeof u);
    const unsigned field = (u >> 23) & 0xFFu;
    const unsigned e = field - (127u - kFxDataFrac); /* the exponent of x * 256, if < 27 */
    const unsigned sign = 0u - (u >> 31);
    if (e < 27u) {
        /* 1 <= |x * 256| < 2^27: the 24-bit significand, shifted into place and truncated */
        const unsigned magnitude = (((u & 0x7FFFFFu) | 0x800000u) << 8) >> (31u - e);
        return (int)((magnitude ^ sign) - sign);
    }
    if (field < 127u - kFxDataFrac) {
        return 0; /* |x * 256| < 1, zeros and subnormals included */
    }
    if (field == 0xFFu && (u & 0x7FFFFFu) != 0) {
        return 0; /* NaN */
    }
    return (int)(((unsigned)kFxDataLimit ^ sign) - sign); /* |x * 256| >= 2^27, infinities too */
}
static inline int fx_data_from_float(float x)
{
#if defined(__SSE_MATH__)
    return fx_data_from_float_arith(x);
#else
    return fx_data_from_float_bits(x);
#endif
}

/* The hybrid filter bank's products: a Q2.30 coefficient (value x 2^30, |value| < 2) times a
 * Q24.8 value, the Q24.8 product rounded to nearest (halves upward): bits 30..61 of the 64-bit
 * product plus 2^29. A floored product would lose half a unit on average at every step, which
 * over the filter bank's chain of products reaches a quarter of an output step. */
static inline int fx_mul30(int c, int x)
{
    const long long p = (long long)c * (long long)x + (1LL << 29); /* exact: |p| < 2^62 */
    return (int)(unsigned)(unsigned long long)(p >> 30);
}
/* A coefficient (float table entry, |value| < 2) to Q2.30, rounded to nearest; built at
 * initialisation only. */
static inline int fx_q30(double c)
{
    const double v = c * 1073741824.0;
    return (int)(v < 0 ? v - 0.5 : v + 0.5);
}

/* The spectral values enter the filter bank as Q24.8, limited to +-2^26 (value +-262144, eight
 * times full scale; a two-channel stream's values are halved besides). The stereo stage, the alias
 * reduction and the channel sum multiply that by at most 2 x 1.42 x 1.38 x 2 < 8: below 2^29. The
 * inverse MDCTs limit their inputs to the same +-2^26 again (hwin.cpp). */
enum { kFxLineLimit = 1 << 26 };

/* A 64-bit Q24.8 window sum as a sample: floored to an integer, limited to -32768..32767. */
static inline short fx_sample(long long s)
{
    const long long v = s >> kFxDataFrac;
    return (short)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
#endif

#endif
