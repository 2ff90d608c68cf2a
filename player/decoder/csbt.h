/* The quarter-rate polyphase synthesis for Layers I and II and the state shared by the whole
 * synthesis family: the ring, its position, the routine pointer sbt and its table.
 *
 * Of every block of 32 subband samples only subbands 0-7 enter an 8-point transform, and each
 * block yields 8 PCM samples: output sample n equals sample 4n of the full-size synthesis with
 * subbands 8-31 cleared (of the opposite sign to the standard's synthesis), rounded to nearest.
 * Two-channel rows are averaged before the transform, so the output is always one channel. The
 * Layer I/II routines read their rows as fixed-point words (cup.h). */
#ifndef PLAYER_DECODER_CSBT_H
#define PLAYER_DECODER_CSBT_H

#include "player/decoder/mp3dec.h"

#ifdef __cplusplus
extern "C" {
#endif

extern float vbuf[512];  /* a float ring for the family; the player's paths use fixed-point rings */
extern int vbuf_pos;     /* ring position, a multiple of 8 in 0..120, shared by the fixed-point
                          * rings of Layers I/II (in csbt) and of Layer III (vbuffx) */
extern int gencoef_pending; /* 1 until the DCT tables are built (once per module load) */
/* [two channels][3 - layer code]: the routine for each channel mode and layer. */
extern SBT_FUNCTION sbt_table[2][3];

#ifdef __cplusplus
}
#endif

#endif
