/* Single-precision multiplication, addition and subtraction for the per-sample float paths.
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

/* The float sum of x and y, or their difference when sub (y's sign then taken as flipped),
 * formed like fmul_bits: inline for normal operands with a normal result and for zero operands,
 * by the float operation itself otherwise. */
static inline float fadd_bits(float x, float y, bool sub)
{
    unsigned a, b;
    __builtin_memcpy(&a, &x, sizeof a);
    __builtin_memcpy(&b, &y, sizeof b);
    if (sub) {
        b ^= 0x80000000u;
    }
    unsigned ma = a & 0x7FFFFFFFu;
    unsigned mb = b & 0x7FFFFFFFu;
    if (ma < mb) { /* a: the operand of the larger magnitude */
        const unsigned t = a;
        a = b;
        b = t;
        const unsigned u = ma;
        ma = mb;
        mb = u;
    }
    const unsigned ea = ma >> 23;
    const unsigned eb = mb >> 23;
    if (ea - 1u >= 254u || eb - 1u >= 254u) { /* a zero, subnormal, infinity or NaN operand */
        unsigned z;
        if (mb == 0 && ea - 1u < 254u) {
            z = a; /* a normal value plus a zero */
        } else if (ma == 0) {
            z = a & b; /* two zeros: -0 only when both are -0 */
        } else {
            return sub ? x - y : x + y;
        }
        float r;
        __builtin_memcpy(&r, &z, sizeof r);
        return r;
    }
    /* significands with the leading one in bit 30 and 7 bits below their last bit; the bits of
     * the smaller one shifted out below those are kept as one sticky bit */
    const unsigned sa = ((ma & 0x7FFFFFu) | 0x800000u) << 7;
    unsigned sb = ((mb & 0x7FFFFFu) | 0x800000u) << 7;
    const unsigned d = ea - eb;
    if (d >= 31u) {
        sb = 1u;
    } else if (d != 0) {
        sb = (sb >> d) | ((sb & ((1u << d) - 1u)) != 0);
    }
    int e = (int)ea;
    unsigned s;
    if ((a ^ b) & 0x80000000u) {
        s = sa - sb; /* >= 0: |a| >= |b| */
        if (s == 0) {
            return 0.0f; /* equal magnitudes of opposite signs give +0 */
        }
        const int shift = __builtin_clz(s) - 1;
        s <<= shift;
        e -= shift;
    } else {
        s = sa + sb;
        if (s & 0x80000000u) {
            s = (s >> 1) | (s & 1u);
            e += 1;
        }
    }
    /* round to nearest, ties to even */
    unsigned m = s >> 7;
    const unsigned rest = s & 0x7Fu;
    if (rest > 0x40u || (rest == 0x40u && (m & 1u))) {
        m += 1;
        if (m == 0x1000000u) {
            m = 0x800000u;
            e += 1;
        }
    }
    if (e < 1 || e > 254) {
        return sub ? x - y : x + y; /* overflow or a subnormal result: the general routine */
    }
    const unsigned r = (a & 0x80000000u) | ((unsigned)e << 23) | (m & 0x7FFFFFu);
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

static inline float fadd(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fadd_bits(x, y, false);
#else
    return x + y;
#endif
}

static inline float fsub(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fadd_bits(x, y, true);
#else
    return x - y;
#endif
}

#endif

#endif
