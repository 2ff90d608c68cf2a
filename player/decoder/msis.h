/* Layer III stereo processing: mid/side and the MPEG-1 and MPEG-2 intensity stereo, with their
 * factor tables. Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_MSIS_H
#define PLAYER_DECODER_MSIS_H

#include "player/decoder/cupl3.h"

#ifdef __cplusplus
extern "C" {
#endif

extern float lr[2][8][2];         /* [ms_mode][position] (kl, kr) */
extern float lr2[2][2][64][2];    /* [intensity scale][ms_mode][limit + position] (kl, kr) */

extern int lrfx[2][8][2];        /* lr in Q2.30 */
extern int lr2fx[2][2][64][2];   /* lr2 in Q2.30 */

float* msis_init_addr(void);
float* msis_init_addr_MPEG2(void);
void msis_init(void);
void msis_init_MPEG2(void);

void ms_process(int* x0, int n);
void is_process_MPEG1(int* x0, scale_factors* sf_right, band_info_record* bi, int left_count,
                      int ms);
void is_process_MPEG2(int* x0, scale_factors* sf_right, band_info_record* bi, int* isi,
                      int left_count, int ms);

#ifdef __cplusplus
}
#endif

#endif
