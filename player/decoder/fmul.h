/* Single-precision multiplication for the per-sample float paths.
 *
 * On the camera every float operation is a call of the firmware's software routine, which handles
 * every case in general code. fmul_bits forms the same IEEE-754 product (round to nearest, ties to
 * even) in a few integer operations inline for the cases that occur on these paths: normal
 * operands and a normal product, or a zero operand. Every other case (subnormals, infinities,
 * NaNs, a product that overflows or leaves the normal range) is handed to the float
 * multiplication itself, so the result is the float product for every input.
 * Where floats are hardware operations, fmul is the plain product (DECODER_INTEGER_FLOAT defined
 * selects the integer forms there too, so that a host build can check them on real streams). */
#ifndef PLAYER_DECODER_FMUL_H
#define PLAYER_DECODER_FMUL_H

#ifdef __cplusplus

static inline float fmul_bits(float x, float y)
{
    unsigned a, b;
    __builtin_memcpy(&a, &x, sizeof a);
    __builtin_memcpy(&b, &y, sizeof b);
    const unsigned ea = (a >> 23) & 0xFFu;
    const unsigned eb = (b >> 23) & 0xFFu;
    const unsigned sign = (a ^ b) & 0x80000000u;
    if (ea - 1u >= 254u || eb - 1u >= 254u) { /* a zero, subnormal, infinity or NaN operand */
        if (((a & 0x7FFFFFFFu) == 0 && eb != 0xFFu) || ((b & 0x7FFFFFFFu) == 0 && ea != 0xFFu)) {
            const unsigned z = sign; /* zero times a finite value: a zero of the product's sign */
            float r;
            __builtin_memcpy(&r, &z, sizeof r);
            return r;
        }
        return x * y;
    }
    /* significands with the leading one in bit 31: their product lies in [2^62, 2^64) */
    const unsigned ma = (a << 8) | 0x80000000u;
    const unsigned mb = (b << 8) | 0x80000000u;
    const unsigned long long p = (unsigned long long)ma * mb;
    unsigned hi = (unsigned)(p >> 32);
    const unsigned lo = (unsigned)p;
    int e = (int)ea + (int)eb - 127; /* the product's exponent field when hi < 2^31 */
    unsigned m, rest, half;
    if (hi & 0x80000000u) {
        m = hi >> 8;
        rest = hi & 0xFFu;
        half = 0x80u;
        e += 1;
    } else {
        m = hi >> 7;
        rest = hi & 0x7Fu;
        half = 0x40u;
    }
    /* round to nearest, ties to even: the bits below the significand are rest, then lo */
    if (rest > half || (rest == half && (lo != 0 || (m & 1u)))) {
        m += 1;
        if (m == 0x1000000u) { /* rounded up to the next power of two */
            m = 0x800000u;
            e += 1;
        }
    }
    if (e < 1 || e > 254) {
        return x * y; /* overflow or a subnormal result: the general routine */
    }
    const unsigned r = sign | ((unsigned)e << 23) | (m & 0x7FFFFFu);
    float f;
    __builtin_memcpy(&f, &r, sizeof f);
    return f;
}

static inline float fmul(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fmul_bits(x, y);
#else
    return x * y;
#endif
}

#endif

#endif
