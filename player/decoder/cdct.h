/* The fast DCT family of the polyphase synthesis, floating point: 32-, 16- and 8-point transforms
 * and their two-channel forms. Each computes c[k] = sum over m of x[m] cos(pi (2m + 1) k / 2N). */
#ifndef PLAYER_DECODER_CDCT_H
#define PLAYER_DECODER_CDCT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Butterfly coefficients 0.5 / cos(pi (2p + 1) / 4n) in runs for n = 16, 8, 4, 2, 1:
 * entries 0-15 (32-point stage), 16-23, 24-27, 28-29, 30 (2-point stage). Built by gencoef. */
extern float coef32[31];
float* dct_coef_addr(void);

void fdct32(float* x, float* c);
void fdct32_dual(float* x, float* c);      /* x[0], x[2], ..., x[62] */
void fdct32_dual_mono(float* x, float* c); /* (x[2m] + x[2m + 1]) / 2 */
void fdct16(float* x, float* c);           /* x[0..14], subband 15 taken as 0 */
void fdct16_dual(float* x, float* c);
void fdct16_dual_mono(float* x, float* c);
void fdct8(float* x, float* c);
void fdct8_dual(float* x, float* c);
void fdct8_dual_mono(float* x, float* c);

#ifdef __cplusplus
}
#endif

#endif
