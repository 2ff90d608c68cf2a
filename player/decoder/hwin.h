/* Layer III hybrid filter bank: alias reduction, the windowed inverse MDCT with overlap-add,
 * the frequency inversion of odd subbands, and the window and alias tables.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_HWIN_H
#define PLAYER_DECODER_HWIN_H

#ifdef __cplusplus
extern "C" {
#endif

extern float win[4][36];   /* by block type, IMDCT output signs folded in */
extern float csa[8][2];    /* (cs, ca) */
extern const float Ci[8];
extern int winfx[4][36];   /* win in Q2.30 (built by hwin_init) */
extern int winfx2[4][36];  /* winfx doubled, for the long blocks' products (built by hwin_init) */
extern int csafx[8][2];    /* csa in Q2.30 (built by hwin_init from csa) */

float* hwin_init_addr(void);
float* alias_init_addr(void);
void hwin_init(void);

/* Added to the block type given to hybrid and hybrid_sum for a mixed block: its two lowest
 * subbands take the normal window whatever the block type (start and stop blocks too). */
#define L3_MIXED_WINDOWS 4

/* All on Q24.8 values (lines, overlaps, yout). */
void antialias(int* x, int n);
int hybrid(int* xin, int* xprev, int* y, int btype, int nlong, int ntot, int nprev);
int hybrid_sum(int* xin, int* xin_left, int* y, int btype, int nlong, int ntot);
void sum_f_bands(int* a, int* b, int n);
void FreqInvert(int* y, int n);

#ifdef __cplusplus
}
#endif

#endif
