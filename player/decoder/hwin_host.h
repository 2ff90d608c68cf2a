/* The host's AVX2 paths of the Layer III hybrid filter bank (hwin.cpp calls them when
 * host_simd::level() says the processor has AVX2). They work on the eight lowest subbands at
 * once, one subband a lane, and give exactly the values of the plain integer code: the same
 * products, roundings, limits and sums. The camera's build compiles none of this.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_HWIN_HOST_H
#define PLAYER_DECODER_HWIN_HOST_H

#if defined(__i386__) || defined(__x86_64__)

namespace hwin_host {

/* antialias(x, n) for n >= 1 boundaries (n <= 31): the eight butterflies of a boundary at once. */
void antialias_avx2(int* x, int n);

/* Columns 0-7 of hybrid for a block whose transformed subbands are all long with the one window
 * W (Q2.30, 36 values): subbands sb < nl (nl >= 1) take the transform, windowing and overlap-add
 * with prev (their new overlap replaces x's lines), subbands nl <= sb < np output prev, and
 * the rest below nsb_out output 0; columns at or above nsb_out are left as they are. Subbands 8
 * and above are the caller's. */
void hybrid_long_avx2(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out);

/* Columns 0-7 of hybrid_sum for the same kind of block: the windowed outputs of subbands sb < nl
 * added into y, their overlaps into acc; x's lines are left as the transform's outputs. */
void hybrid_sum_long_avx2(int* x, int* acc, int* y, const int* W, int nl);

/* FreqInvert on columns 0-7 for nsb subbands: -y[t][sb] for odd t and odd sb with sb - 1 < nsb. */
void freq_invert_avx2(int* y, int nsb);

} // namespace hwin_host

#endif

#endif
