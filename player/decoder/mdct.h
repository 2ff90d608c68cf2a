/* Layer III inverse MDCTs: the 18-point transform of a long block and the three 6-point
 * transforms of a short block, by fast factorisations with precomputed constants.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_MDCT_H
#define PLAYER_DECODER_MDCT_H

#ifdef __cplusplus
extern "C" {
#endif

extern float mdct18w[18];
extern float mdct18w2[9];
extern float coef[9][4];
extern float mdct6_3v[6];
extern float mdct6_3v2[3];
extern float coef87;
/* The same constants in Q2.30, which the transforms use (built by imdct_init). */
extern int mdct18wfx[18];
extern int mdct18w2fx[9];
extern int coeffx[9][4];
extern int mdct6_3vfx[6];
extern int mdct6_3v2fx[3];
extern int coef87fx;

typedef struct {
    float* w;
    float* w2;
    float (*coef)[4];
} IMDCT_INIT_BLOCK_18;

typedef struct {
    float* v;
    float* v2;
    float* coef87;
} IMDCT_INIT_BLOCK_6;

extern IMDCT_INIT_BLOCK_18 imdct_info_18;
extern IMDCT_INIT_BLOCK_6 imdct_info_6;

IMDCT_INIT_BLOCK_18* imdct_init_addr_18(void);
IMDCT_INIT_BLOCK_6* imdct_init_addr_6(void);
void imdct_init(void);

/* In place on 18 Q24.8 values of at most 2^26 in magnitude. */
void imdct18(int* u);
void imdct6_3(int* u);

#ifdef __cplusplus
}

#include "player/decoder/fixed_t.h"

/* fx_mul30(c, x) (fixed_t.h) from cs and xs, c and x scaled by powers of two whose product is 4
 * (c 4x, or 2c 2x), both still inside 32 bits: the 64-bit product cs xs = 4 c x has
 * floor(c x / 2^30) as its high word and the rounding bit (bit 29 of c x) as the top bit of its
 * low word, so the rounded product is the high word plus that bit. Two multiplies, a shift and an
 * add on the camera (mulhw, mullw, srwi, add) where fx_mul30 needs two more to add 2^29 across the
 * two words. Used by imdct18 and the long blocks' window (hwin.cpp), on operands whose bounds
 * allow the scaling. */
static inline int fx_mul30_by4(int cs, int xs)
{
    const long long p = (long long)cs * (long long)xs;
    return (int)((unsigned)(unsigned long long)(p >> 32) + ((unsigned)(unsigned long long)p >> 31));
}
/* fx_q30 (fixed_t.h) of a float table entry of magnitude below 2, read off the float's bits: the
 * product by 2^30 only moves the exponent and the rounding half away from zero is a shift of the
 * 24-bit significand, so the same int as fx_q30((double)x) without software floating point (the
 * filter bank's set-up converts some 230 entries). Q2.30 holds magnitudes below 2; beyond them
 * the result is limited to the int range. */
static inline int fx_q30_of_float(float x)
{
    unsigned u;
    __builtin_memcpy(&u, &x, sizeof u);
    const int field = (int)((u >> 23) & 0xFFu);
    if (field > 127) { /* |x| >= 2, or not a number: beyond Q2.30, limited */
        return (u >> 31) ? -2147483647 - 1 : 2147483647;
    }
    const unsigned m = (u & 0x7FFFFFu) | 0x800000u; /* |x| 2^30 = m 2^(field - 120) */
    const int e = field - 120;
    unsigned mag = 0;
    if (field == 0) {
        mag = 0; /* zero or below 2^-126 */
    } else if (e >= 0) {
        mag = m << e; /* e <= 7: below 2^31 */
    } else if (e > -32) {
        mag = (m + (1u << (-e - 1))) >> -e;
    }
    return (u >> 31) ? -(int)mag : (int)mag;
}
/* x 2^n through unsigned arithmetic (the callers' bounds keep it inside 32 bits) */
static inline int fx_scale2(int x, int n)
{
    return (int)((unsigned)x << n);
}
#endif

#endif
