/* The vector instructions the host build's fast paths may use. The camera has none of them: its
 * build compiles none of these paths, and every host path gives exactly the samples of the plain
 * integer code (the tests compare them). The level is found once from the processor (and, for
 * AVX2, whether the system saves the wide registers); tests and qdec --host-simd lower it to run
 * the narrower paths on the same machine.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_HOST_SIMD_H
#define PLAYER_DECODER_HOST_SIMD_H

namespace host_simd {

enum Level {
    kPlain = 0, /* the camera's integer code only */
    kSse2 = 1,
    kAvx2 = 2,
};

/* The level in use, -1 until the processor has been asked (level_ask). */
extern int current;
int level_ask();

/* The level the fast paths use now: what the processor offers, at most the limit. Inline: the
 * decoder asks several times a granule. */
inline int level()
{
    const int l = current;
    return l >= 0 ? l : level_ask();
}

/* Lowers (or restores) the highest level used: kPlain, kSse2 or kAvx2. Returns the level now in
 * use, which is never above what the processor offers. */
int limit(int highest);

/* "plain", "sse2", "avx2". */
const char* name(int level);

} // namespace host_simd

#endif
