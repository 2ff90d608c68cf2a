/* Layer III scale factors: the MPEG-1 reader (with scale-factor reuse between granules) and the
 * MPEG-2/2.5 reader (with the layout of intensity-stereo positions for the right channel).
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_UPSF_H
#define PLAYER_DECODER_UPSF_H

#include "player/decoder/cupl3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (slen1, slen2) by MPEG-1 scalefac_compress. */
extern const int slen_table[16][2];
/* MPEG-2 bands per scale-factor group: [row][block kind: long, short, mixed][group]. */
extern const int nr_table[6][3][4];

void unpack_sf_sub_MPEG1(scale_factors* sf, granule_info* gi, int scfsi, int gr);
void unpack_sf_sub_MPEG2(scale_factors* sf, granule_info* gi, int is_right, int* is_info);

#ifdef __cplusplus
}
#endif

#endif
