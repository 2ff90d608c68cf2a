/* The decoder's one selection point for the host's vector paths: the host's levels, and the table
 * of the stages' host entry points (host/, the host build only), filled once from the level the
 * processor offers. On the camera the table is a constant with no entry, so the stage files'
 * tests of it compile to nothing and the camera's build names none of the host's code.
 * Every entry gives exactly the values of the camera's code it stands for (the tests compare). */
#ifndef PLAYER_DECODER_HOST_SIMD_H
#define PLAYER_DECODER_HOST_SIMD_H

#include "player/decoder/uph.h"

#if defined(__i386__) || defined(__x86_64__)
#define DECODER_HOST_PATHS 1
#endif

namespace host_simd {

enum Level {
    kPlain = 0, /* the camera's integer code only */
    kSse2 = 1,
    kAvx2 = 2,
};

/* "plain", "sse2", "avx2". */
inline const char* name(int level)
{
    return level >= kAvx2 ? "avx2" : level == kSse2 ? "sse2" : "plain";
}

/* The host's entry points, each null where the level in use has none: the stage then runs the
 * camera's code. */
struct Paths {
    /* synthesis (csbtL3.cpp): a whole granule, 18 rows of 32 in, 144 samples out */
    void (*sbt_layer3)(const int* rows, short* pcm);
    /* synthesis of Layers I and II (csbt.cpp): n rows of 64 in (two channels: averaged), 8n
     * samples out; false, having done nothing, where it leaves the rows to the camera's code */
    bool (*sbt_l12)(const int* rows, short* pcm, int n, int two_channels);
    /* Huffman pairs (uph.cpp): the pairs of one region, without and with escapes */
    void (*pairs)(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast);
    void (*pairs_escape)(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast);
    /* dequantisation (l3dq.cpp): the long bands of a granule, as dequant's loop takes them */
    int (*dequant_long)(int* x, int limit, int long_bands, int global, int step, const int* sf, const int* pre,
                        int* last_band, int sh);
    /* hybrid filter bank (hwin.cpp): the alias butterflies of n >= 1 boundaries; subbands 0-7 of
     * a block whose transformed subbands are all long with one window (hybrid, hybrid_sum); the
     * frequency inversion of columns 0-7 */
    void (*antialias)(int* x, int n);
    void (*hybrid_long8)(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out);
    void (*hybrid_sum_long8)(int* x, int* acc, int* y, const int* W, int nl);
    void (*freq_invert8)(int* y, int nsb);
    /* the two channels' first n lines summed into a (sum_f_bands) */
    void (*sum_lines)(int* a, const int* b, int n);
    bool filled;
};

#if defined(DECODER_HOST_PATHS)

extern Paths paths_in_use;
const Paths& paths_fill();

/* The entries for the level in use (filled at the first call). */
inline const Paths& paths()
{
    return paths_in_use.filled ? paths_in_use : paths_fill();
}

/* Lowers (or restores) the highest level used: kPlain, kSse2 or kAvx2. Returns the level now in
 * use, which is never above what the processor offers. */
int limit(int highest);

#else

/* The camera: no entry, a constant. */
constexpr Paths paths()
{
    return Paths{};
}
inline int limit(int)
{
    return kPlain;
}

#endif

} // namespace host_simd

#endif
