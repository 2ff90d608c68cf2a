/* What Layer III's synthesis (csbtL3.cpp) shares with the host's vector windows (host/): the
 * coefficients scaled for one-multiply products, the bounds that decide which window a granule
 * takes, the windows on an unwrapped copy of the ring, and the camera's windows for a granule.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_CSBTL3_RING_H
#define PLAYER_DECODER_CSBTL3_RING_H

#include "player/decoder/csbt.h"
#include "player/decoder/fixed_t.h"

namespace l3_synth {

/* The coefficients for the one-multiply products: wincoeffx shifted left by shift, the largest
 * shift (at most 16) that keeps every coefficient inside 32 bits; the ring's values are shifted
 * by 16 - shift (value_shift). Rebuilt when wincoeffx changes; gain is the largest sum of |w|
 * over the coefficients of one output sample. The host's windows build their own tables from it
 * when version changes. */
struct ScaledWindow {
    int w[264];
    int from[264]; /* the wincoeffx these were made from */
    long long gain;
    int value_shift;
    unsigned version; /* counts the rebuilds, for the tables made from this one */
    bool made;        /* zero at start-up, as every static */
};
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

/* The granule's windows on an unwrapped copy of the ring (each block stored twice, 128 entries
 * apart, so that no index needs reducing): window(v, pcm) with v at the block's position, the
 * copy holding the values shifted left by value_shift (vbuffx keeps them as they are). */
template <typename Window>
__attribute__((always_inline)) static inline void run_blocks(int (*blocks)[8], short* pcm, int value_shift,
                                                          Window window)
{
    alignas(16) int ring[256];
    for (int k = 0; k < 128; k++) {
        ring[k] = ring[128 + k] = (int)((unsigned)vbuffx[k] << value_shift);
    }
    for (int r = 0; r < 18; r++) {
        const int p = vbuf_pos;
        for (int k = 0; k < 8; k++) {
            const int x = blocks[r][k];
            vbuffx[p + k] = x;
            ring[p + k] = ring[128 + p + k] = (int)((unsigned)x << value_shift);
        }
        window(ring + p, pcm + 8 * r);
        vbuf_pos = (p - 8) & 127;
    }
}

} // namespace l3_synth

#endif
