/* What the quarter-rate synthesis of Layers I and II (csbt.cpp) shares with the host's vector
 * path for it (host/csbt_avx2.cpp): its transform and window coefficients and its ring.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_CSBT_L12_H
#define PLAYER_DECODER_CSBT_L12_H

namespace l12_synth {

struct Synth {
    int dct[7];    /* coef32[24..30] in Q3.29, rounded from the double-precision values */
    int win[120];  /* the window in Q2.30 in the order window8_l12 takes it, subtracted terms negated */
    int ring[256]; /* the ring, each block also stored 128 entries on, so that no index wraps */
    unsigned version; /* counts the windows built (sbt_init), for the tables made from win */
};
extern Synth synth;

} // namespace l12_synth

#endif
