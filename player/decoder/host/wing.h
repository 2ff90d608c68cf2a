/* The host's vector paths of the decoder, one file a stage and level (the host build only; the
 * camera's build compiles none of this folder). select.cpp puts them into the table of entry
 * points (host_simd.h) for the level in use; each gives exactly the camera code's values.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_HOST_WING_H
#define PLAYER_DECODER_HOST_WING_H

#include "player/decoder/uph.h"

namespace host_wing {

/* synthesis: csbtL3_sse2.cpp, csbtL3_avx2.cpp */
void sbt_layer3_sse2(const int* rows, short* pcm);
void sbt_layer3_avx2(const int* rows, short* pcm);
/* synthesis of Layers I and II: csbt_sse2.cpp, csbt_avx2.cpp */
bool sbt_l12_sse2(const int* rows, short* pcm, int n, int two_channels);
bool sbt_l12_avx2(const int* rows, short* pcm, int n, int two_channels);
/* the windows of a granule whose 18 transforms are in blocks, every value the windows read at
 * most m + 1 in magnitude, as the SSE2 level takes them (csbtL3_sse2.cpp) */
void sbt_windows_sse2(int (*blocks)[8], unsigned m, short* pcm);

/* Huffman pairs: uph_sse2.cpp, with the 10-bit lookups by code table number (1-24, null where
 * there is no table) and the escape tables' lookups of host_huff_tables.cpp, which the build
 * generates */
extern const huff_fast_table* const wide_lookups[25];
/* the escape tables' 11-bit lookups of the escape loop (null for the other tables) */
const unsigned char (*escape_lookup(const huff_fast_table* t))[8];
void pairs_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast);
void pairs_escape_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast);

/* dequantisation: l3dq_sse2.cpp, l3dq_avx2.cpp */
int dequant_long_sse2(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                      int* last_band, int sh);
int dequant_long_avx2(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                      int* last_band, int sh);

/* hybrid filter bank: hwin_sse2.cpp (two subbands a vector, one a 64-bit lane), hwin_avx2.cpp
 * (eight subbands a vector, one a lane) */
void antialias_sse2(int* x, int n);
void sum_lines_sse2(int* a, const int* b, int n);
void hybrid_long_sse2(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out);
void hybrid_sum_long_sse2(int* x, int* acc, int* y, const int* W, int nl);
void freq_invert_sse2(int* y, int nsb);
void antialias_avx2(int* x, int n);
void hybrid_long_avx2(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out);
void hybrid_sum_long_avx2(int* x, int* acc, int* y, const int* W, int nl);
void freq_invert_avx2(int* y, int nsb);

} // namespace host_wing

#endif
