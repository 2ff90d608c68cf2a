/* The synthesis entry routines of Layer III (fixed point) and the exported Layer III block
 * routines of the family that do nothing. */
#ifndef PLAYER_DECODER_CSBTL3_H
#define PLAYER_DECODER_CSBTL3_H

#include "player/decoder/mp3dec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sbt_layer3_mono and sbt_layer3_stereo are declared in mp3dec.h: 18 rows of 32 Q24.8 ints in
 * (through the float pointer that sbt has), 144
 * samples out; the row count argument is ignored. */
void sbt_mono_L3(float* sample, short* pcm, int n);
void sbt_dual_L3(float* sample, short* pcm, int n);
void sbt16_mono_L3(float* sample, short* pcm, int n);
void sbt16_dual_L3(float* sample, short* pcm, int n);
void sbt8_mono_L3(float* sample, short* pcm, int n);
void sbt8_dual_L3(float* sample, short* pcm, int n);
void sbtB_mono_L3(float* sample, short* pcm, int n);
void sbtB_dual_L3(float* sample, short* pcm, int n);
void sbtB16_mono_L3(float* sample, short* pcm, int n);
void sbtB16_dual_L3(float* sample, short* pcm, int n);
void sbtB8_mono_L3(float* sample, short* pcm, int n);
void sbtB8_dual_L3(float* sample, short* pcm, int n);

#ifdef __cplusplus
}
#endif

#endif
