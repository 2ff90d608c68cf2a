/* Layer III dequantisation: Huffman integers to spectral values in Q24.8 (fixed_t.h) in units of
 * 16-bit PCM, in integer arithmetic, with scale factors, pre-emphasis, subblock gains and the
 * window interleaving of short bands. Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_L3DQ_H
#define PLAYER_DECODER_L3DQ_H

#include "player/decoder/cupl3.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int pretab[2][22];
extern int re_buf[576];

/* x: a granule slot, Huffman integers on entry, Q24.8 values (limited to +-2^26) on exit. */
void dequant(int* x, int* count, scale_factors* sf, granule_info* gi, band_info_record* bi,
             int mixed_long_bands);
/* The same, each value doubled (as a wrapping add of the value to itself would): the mid
 * channel of a mid/side granule whose two output channels are summed, (M + S) + (M - S) = 2 M. */
void dequant_doubled(int* x, int* count, scale_factors* sf, granule_info* gi, band_info_record* bi,
                     int mixed_long_bands);

#ifdef __cplusplus
}
#endif

#endif
