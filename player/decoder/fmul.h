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

__attribute__((always_inline)) static inline float fmul_bits(float x, float y)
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

/* The float sum of x and y, or their difference when sub (y's sign then taken as flipped).
 * Inline, like fmul_bits, for operands from 2^-125 up to below 2^127 whose sum is normal, and for
 * a zero operand; every other case goes to the float operation. Forced inline: as a called routine it
 * costs more than the firmware's own.
 * The significands are held with the leading one in bit 29 and six bits below their last bit; the
 * bits of the smaller one that its alignment shifts out are kept as one sticky bit in bit 0, which
 * rounds exactly as the whole would (the result is normalised by at most two places when any bit
 * is lost). The sum is normalised to bit 30 and rounded with one addition; its carry runs on into
 * the exponent field, which also turns a rounding up to the next power of two into the right
 * encoding. */
__attribute__((always_inline)) static inline float fadd_bits(float x, float y, bool sub)
{
    unsigned a, b;
    __builtin_memcpy(&a, &x, sizeof a);
    __builtin_memcpy(&b, &y, sizeof b);
    if (sub) {
        b ^= 0x80000000u;
    }
    const unsigned mix = a ^ b; /* sign bit: opposite signs */
    const unsigned zz = a & b;  /* sign bit: both negative */
    unsigned ma = a & 0x7FFFFFFFu;
    unsigned mb = b & 0x7FFFFFFFu;
    if (ma < mb) { /* a: the operand of the larger magnitude */
        a = b;
        const unsigned u = ma;
        ma = mb;
        mb = u;
    }
    const unsigned ea = ma >> 23;
    const unsigned eb = mb >> 23;
    if (eb < 2u || ea > 253u) {
        /* a smaller operand that is zero, subnormal or below 2^-125, or a larger one of 2^127 or
         * more (infinities and NaNs among them) */
        if (mb == 0 && ea != 255u) {
            const unsigned z = ma != 0 ? a : zz; /* two zeros: -0 only when both are -0 */
            float r;
            __builtin_memcpy(&r, &z, sizeof r);
            return r;
        }
        return sub ? x - y : x + y;
    }
    const unsigned sa = ((ma << 6) & 0x1FFFFFC0u) | 0x20000000u;
    unsigned sb = ((mb << 6) & 0x1FFFFFC0u) | 0x20000000u;
    unsigned d = ea - eb;
    if (d > 31u) {
        d = 31u;
    }
    const unsigned sbd = sb >> d;
    if ((sbd << d) != sb) {
        sb = sbd | 1u;
    } else {
        sb = sbd;
    }
    unsigned s;
    if (mix & 0x80000000u) {
        s = sa - sb; /* >= 0: |a| >= |b| */
        if ((s >> 28) == 0) { /* two or more leading bits cancelled: exact, perhaps subnormal */
            if (s == 0) {
                return 0.0f; /* equal magnitudes of opposite signs give +0 */
            }
            if ((unsigned)__builtin_clz(s) - 1u > ea) {
                return sub ? x - y : x + y; /* a subnormal result: the general routine */
            }
        }
    } else {
        s = sa + sb; /* < 2^31 */
    }
    const unsigned k = (unsigned)__builtin_clz(s) - 1u; /* the shift that brings the lead to bit 30 */
    s <<= k;
    /* the sign and exponent of a, less the shift; the significand's leading one adds the 1 that
     * the shift to bit 30 took off; round to nearest, ties to even, on the 7 bits below */
    const unsigned r = (a & 0xFF800000u) - (k << 23) + ((s + 0x3Fu + ((s >> 7) & 1u)) >> 7);
    float f;
    __builtin_memcpy(&f, &r, sizeof f);
    return f;
}

__attribute__((always_inline)) static inline float fmul(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fmul_bits(x, y);
#else
    return x * y;
#endif
}

__attribute__((always_inline)) static inline float fadd(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fadd_bits(x, y, false);
#else
    return x + y;
#endif
}

__attribute__((always_inline)) static inline float fsub(float x, float y)
{
#if defined(_SOFT_FLOAT) || defined(DECODER_INTEGER_FLOAT)
    return fadd_bits(x, y, true);
#else
    return x - y;
#endif
}

#endif

#endif
