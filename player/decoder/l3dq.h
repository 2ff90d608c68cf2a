/* Layer III dequantisation: Huffman integers to spectral values in units of 16-bit PCM, with
 * scale factors, pre-emphasis, subblock gains and the window interleaving of short bands.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_L3DQ_H
#define PLAYER_DECODER_L3DQ_H

#include "player/decoder/cupl3.h"

#ifdef __cplusplus
extern "C" {
#endif

extern float look_global[262];      /* 2^((i - 156) / 4) */
extern float look_scale[2][4][32];  /* 2^(-0.5 (1 + s) (p + k)) */
extern float look_pow[64];          /* (i - 32) |i - 32|^(1/3) = sign(v) |v|^(4/3), v = i - 32 */
extern float look_subblock[8];      /* 2^(-2 i) */
extern const int pretab[2][22];
extern float re_buf[576];

float* quant_init_global_addr(void);
float* quant_init_scale_addr(void);
float* quant_init_pow_addr(void);
float* quant_init_subblock_addr(void);

void dequant(float* x, int* count, scale_factors* sf, granule_info* gi, band_info_record* bi,
             int mixed_long_bands);

#ifdef __cplusplus
}
#endif

#endif
