/* The 8-bit members of the synthesis family: windows that write unsigned 8-bit PCM (128 is zero),
 * and the 8-bit block routines, which this player never selects and which do nothing. */
#ifndef PLAYER_DECODER_CSBTB_H
#define PLAYER_DECODER_CSBTB_H

#ifdef __cplusplus
extern "C" {
#endif

void windowB(float* vbuf, int vb_ptr, unsigned char* pcm);
void windowB_dual(float* vbuf, int vb_ptr, unsigned char* pcm);
void windowB16(float* vbuf, int vb_ptr, unsigned char* pcm);
void windowB16_dual(float* vbuf, int vb_ptr, unsigned char* pcm);
void windowB8(float* vbuf, int vb_ptr, unsigned char* pcm);
void windowB8_dual(float* vbuf, int vb_ptr, unsigned char* pcm);

void sbtB_mono(float* sample, short* pcm, int n);
void sbtB_dual(float* sample, short* pcm, int n);
void sbtB_dual_mono(float* sample, short* pcm, int n);
void sbtB_dual_left(float* sample, short* pcm, int n);
void sbtB_dual_right(float* sample, short* pcm, int n);
void sbtB16_mono(float* sample, short* pcm, int n);
void sbtB16_dual(float* sample, short* pcm, int n);
void sbtB16_dual_mono(float* sample, short* pcm, int n);
void sbtB16_dual_left(float* sample, short* pcm, int n);
void sbtB16_dual_right(float* sample, short* pcm, int n);
void sbtB8_mono(float* sample, short* pcm, int n);
void sbtB8_dual(float* sample, short* pcm, int n);
void sbtB8_dual_mono(float* sample, short* pcm, int n);
void sbtB8_dual_left(float* sample, short* pcm, int n);
void sbtB8_dual_right(float* sample, short* pcm, int n);

#ifdef __cplusplus
}
#endif

#endif
