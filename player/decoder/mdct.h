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
/* The same constants in Q2.30, which the transforms use (built by imdct_init). */
extern int mdct18wfx[18];
extern int mdct18w2fx[9];
extern int coeffx[9][4];
extern int mdct6_3vfx[6];
extern int mdct6_3v2fx[3];
extern int coef87fx;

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

/* In place on 18 Q24.8 values of at most 2^26 in magnitude. */
void imdct18(int* u);
void imdct6_3(int* u);

#ifdef __cplusplus
}
#endif

#endif
