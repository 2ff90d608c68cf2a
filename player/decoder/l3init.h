/* Layer III table set-up: the stereo, alias, IMDCT and window tables, rebuilt
 * at every stream initialisation. Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_L3INIT_H
#define PLAYER_DECODER_L3INIT_H

#ifdef __cplusplus
extern "C" {
#endif

int L3table_init(void);

#ifdef __cplusplus
}
#endif

#endif
