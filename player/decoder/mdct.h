/* Layer III inverse MDCTs: the 18-point transform of a long block and the three 6-point
 * transforms of a short block, by fast factorisations with precomputed constants.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_MDCT_H
#define PLAYER_DECODER_MDCT_H

#ifdef __cplusplus
extern "C" {
#endif

extern float mdct18w[18];
extern float mdct18w2[9];
extern float coef[9][4];
extern float mdct6_3v[6];
extern float mdct6_3v2[3];
extern float coef87;

typedef struct {
    float* w;
    float* w2;
    float (*coef)[4];
} IMDCT_INIT_BLOCK_18;

typedef struct {
    float* v;
    float* v2;
    float* coef87;
} IMDCT_INIT_BLOCK_6;

extern IMDCT_INIT_BLOCK_18 imdct_info_18;
extern IMDCT_INIT_BLOCK_6 imdct_info_6;

IMDCT_INIT_BLOCK_18* imdct_init_addr_18(void);
IMDCT_INIT_BLOCK_6* imdct_init_addr_6(void);
void imdct_init(void);

void imdct18(float* u);
void imdct6_3(float* u);

#ifdef __cplusplus
}
#endif

#endif
