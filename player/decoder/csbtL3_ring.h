/* What Layer III's synthesis (csbtL3.cpp) shares with the host's vector windows (host/): the
 * coefficients scaled for one-multiply products, the bounds that decide which window a granule
 * takes, the windows on an unwrapped copy of the ring, and the camera's windows for a granule.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_CSBTL3_RING_H
#define PLAYER_DECODER_CSBTL3_RING_H

#include "player/decoder/csbt.h"
#include "player/decoder/fixed_t.h"

namespace l3_synth {

/* The coefficients for the one-multiply products: wincoeffx shifted left by 16 - value_shift, the
 * largest shift (at most 16) that keeps every coefficient inside 32 bits; the ring's values are
 * shifted by value_shift. They are kept by tap, in the order the camera's rolled window takes them
 * (taps[i], kTap*), so that one pointer walks them. Rebuilt when wincoeffx changes; gain is the
 * largest sum of |w| over the coefficients of one output sample. The host's windows build their
 * own tables from wincoeffx when version changes. */
enum {
    /* tap i's coefficients, i = 0..7 (sample n = 1..3 at kTapRow + 4 (n - 1)) */
    kTapS0Plus = 0,  /* w[2 i]: sample 0, + v[4 + 16 i] */
    kTapS0Minus = 1, /* w[2 i + 1]: sample 0, - v[12 + 16 i] */
    kTapS4 = 2,      /* w[256 + i]: sample 4, + v[8 + 16 i] */
    kTapRow = 3,     /* w[64 n + 2 i]: sample n, + v[4 + n + 16 i]; w[64 n + 2 i + 1]: sample n,
                      * - v[12 - n + 16 i]; w[64 n + 15 - 2 i]: sample 8 - n, + v[4 + n + 16 i];
                      * w[64 n + 14 - 2 i]: sample 8 - n, + v[12 - n + 16 i] */
    kTapCoefs = 15,
    /* the window reads 72 coefficients: w[64 n .. 64 n + 15] (n = 0..3) and w[256 .. 263] */
    kWindowCoefs = 72
};
struct ScaledWindow {
    int taps[8][kTapCoefs];
    int from[kWindowCoefs]; /* the coefficients these were made from, as window_coef orders them */
    long long gain;
    int value_shift;
    unsigned version; /* counts the rebuilds, for the tables made from this one */
    bool made;        /* zero at start-up, as every static */
};
/* The k-th of the 72 coefficients that the window reads (k < 64: w[64 (k / 16) + k % 16]; then
 * w[256 + k - 64]). */
static inline int window_coef(const int* w, int k)
{
    return k < 64 ? w[64 * (k >> 4) + (k & 15)] : w[256 + k - 64];
}
extern ScaledWindow scaled_window;
const ScaledWindow& scaled_window_make();

/* The camera's windows for a granule whose 18 transforms are in blocks, every value the windows
 * read (these and the ring's) at most m + 1 in magnitude; the ring and its position advance. */
void windows(int (*blocks)[8], unsigned m, short* pcm);

/* |v| - 1 for v < 0 and v itself otherwise (v ^ (v >> 31), the shift done through unsigned), so
 * that |v| is at most this plus 1. (Internal linkage, as everything below: the host's files are
 * compiled for other processors, and no copy of theirs may stand in for the camera's.) */
static inline unsigned magnitude_bits(int v)
{
    const unsigned u = (unsigned)v;
    const unsigned sign = 0u - (u >> 31);
    return u ^ sign;
}

/* The bound of a granule's windows: the largest magnitude_bits of its 18 transformed blocks and
 * of the ring, so that every value the windows read is at most this plus 1 in magnitude. */
static inline unsigned granule_bound(int (*blocks)[8])
{
    unsigned m = 0;
    for (int r = 0; r < 18; r++) {
        for (int k = 0; k < 8; k++) {
            const unsigned a = magnitude_bits(blocks[r][k]);
            m = a > m ? a : m;
        }
    }
    for (int k = 0; k < 128; k++) {
        const unsigned a = magnitude_bits(vbuffx[k]);
        m = a > m ? a : m;
    }
    return m;
}

/* True when, for ring values of magnitude at most m + 1, every window sum of 32-bit products has
 * a magnitude of at most limit: each product is at most |w| (m + 1) / 65536 + 1 in magnitude
 * (FixedMul floors), so a sum is at most gain (m + 1) / 65536 + 16. */
static inline bool sums_within(long long gain, unsigned m, long long limit)
{
    const long long vmax = (long long)m + 1;
    return gain * vmax < (limit - 16) * 65536LL;
}

/* True when values of magnitude at most m + 1, shifted left by value_shift, stay inside 32 bits. */
static inline bool values_scale(unsigned m, int value_shift)
{
    return ((unsigned long long)m + 1) << value_shift <= 2147483647ULL;
}

/* The granule's windows on an unwrapped copy of the ring: the granule's history as one straight
 * line, newest first, each value shifted left by value_shift (vbuffx keeps them as they are):
 * block r at line + 136 - 8 r, and the ring's 120 entries behind the first block's position (d =
 * 8..127 entries on) at line + 136 + d. window(v, pcm) reads the entries 4 to 124 on from the
 * block's own position v, so every block is stored once and no index needs reducing. The stores
 * of a block are written out (a loop of eight would spend a third of them on its counting). */
template <typename Window>
__attribute__((always_inline)) static inline void run_blocks(int (*blocks)[8], short* pcm, int value_shift,
                                                          Window window)
{
    alignas(16) int line[264];
    const int p0 = vbuf_pos;
#pragma GCC unroll 8
    for (int d = 8; d < 128; d++) {
        line[136 + d] = (int)((unsigned)vbuffx[(p0 + d) & 127] << value_shift);
    }
    for (int r = 0; r < 18; r++) {
        int* const v = line + 136 - 8 * r;
        int* const ring = vbuffx + ((p0 - 8 * r) & 127);
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            const int x = blocks[r][k];
            ring[k] = x;
            v[k] = (int)((unsigned)x << value_shift);
        }
        window(v, pcm + 8 * r);
    }
    vbuf_pos = (p0 - 8 * 18) & 127;
}

} // namespace l3_synth

#endif
