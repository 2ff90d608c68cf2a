/* The frame of the host's vector syntheses of Layers I and II (csbt_sse2.cpp, csbt_avx2.cpp):
 * rows in chunks of at most a Layer II frame, the transforms of a chunk into one straight line of
 * values, the windows on the line, the ring and its position left as the camera's code leaves
 * them. A level gives its transform of Level::kRows rows and its window of one block. Internal
 * linkage only (each level's file compiles this for its own processor). Module code of the
 * player's MPEG audio decoder (host build only). */
#ifndef PLAYER_DECODER_HOST_CSBT_LINE_H
#define PLAYER_DECODER_HOST_CSBT_LINE_H

#include "player/decoder/csbt.h"
#include "player/decoder/csbt_l12.h"

namespace csbt_line {

enum { kChunk = 36 }; /* rows a line holds: a Layer II frame */

/* m (Level::kRows..kChunk) rows: the transforms first, into the line newest first (block r at
 * line + 8 (m - 1 - r), the ring's 120 entries behind the first block's position after them,
 * at line + 8 (m - 1) + d for d = 8..127), then the windows, each reading 124 values on from
 * its block. */
template <class Level, bool two_channels>
__attribute__((always_inline)) static inline void chunk(const int* rows, short* pcm, int m)
{
    alignas(32) int line[8 * kChunk + 128];
    const int base = 8 * (m - 1);
    const int p0 = vbuf_pos & 120;
    int* const ring = l12_synth::synth.ring;
    for (int d = 8; d < 128; d += 8) {
        const int* const from = ring + ((p0 + d) & 127);
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            line[base + d + i] = from[i];
        }
    }
    int r = 0;
    for (; r + Level::kRows <= m; r += Level::kRows) {
        Level::template transform<two_channels>(rows, r, line, base);
    }
    if (r < m) { /* the last rows again: some twice, the same values */
        Level::template transform<two_channels>(rows, m - Level::kRows, line, base);
    }
    for (r = 0; r < m; r++) {
        Level::window(line + base - 8 * r, pcm + 8 * r);
    }
    /* the ring: the last 16 blocks at their positions, each twice */
    for (r = m > 16 ? m - 16 : 0; r < m; r++) {
        const int p = (p0 - 8 * r) & 127;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            ring[p + i] = ring[128 + p + i] = line[base - 8 * r + i];
        }
    }
    vbuf_pos = (p0 - 8 * m) & 127;
}

/* n rows in chunks of at most kChunk, none fewer than 8; false, having done nothing, for n < 8. */
template <class Level>
static inline bool run(const int* rows, short* pcm, int n, int two_channels)
{
    if (n < 8) {
        return false;
    }
    Level::prepare();
    while (n > 0) {
        const int m = n <= kChunk ? n : n - kChunk >= 8 ? kChunk : n - 8;
        if (two_channels) {
            chunk<Level, true>(rows, pcm, m);
        } else {
            chunk<Level, false>(rows, pcm, m);
        }
        rows += 64 * m;
        pcm += 8 * m;
        n -= m;
    }
    return true;
}

} // namespace csbt_line

#endif
