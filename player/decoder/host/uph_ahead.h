/* The host's Layer III Huffman pair loop (uph.cpp's pair regions) on a reader that runs ahead of
 * the camera's, with 10-bit lookups for every table: the same values, the same bytes read, the
 * same stop at the granule's end. Included by the level files (uph_sse2.cpp, uph_avx2.cpp).
 * Module code of the player's MPEG audio decoder (host build only). */
#ifndef PLAYER_DECODER_HOST_UPH_AHEAD_H
#define PLAYER_DECODER_HOST_UPH_AHEAD_H

#include "player/decoder/uph_bits.h"

namespace uph_ahead {
namespace { /* each level file its own copy, compiled for its level */

using uph_bits::Bits;

/* The camera's decoding (decode_pairs in uph.cpp), with the bits read at a bit position. The
 * camera's reader refills at the start of a pair once 10 bits or fewer remain, a branch that
 * goes either way from one pair to the next; here each step's bits are loaded afresh from the
 * bit position (a word at its byte, shifted by its bit: 25 bits or more), and of the camera's
 * reader only its count is kept: both stand at the same bit, so its pointer is base + (pos +
 * count) / 8. Its refills (at the start of a pair, before an escape's bits, before a sign bit)
 * add to the count without a branch, as Bits::refill does, and the tests of the pair (the end,
 * the entry's need) use it. The entry's two kinds, the whole pair and the code only, take one
 * way: after a whole pair's code the steps of the escapes and signs take no bit. Codes whose
 * tree levels would refill, and codes longer than the lookup, walk the tree on the camera's
 * reader, as in decode_pairs. A word loaded may lie up to 7 bytes beyond the camera's reader,
 * which the reservoir's slack covers. Few values live through the loop (the position, the
 * count, the output), so that the 32-bit host keeps them in registers. */
template <bool escape>
__attribute__((always_inline)) inline void decode_pairs_ahead(int* xy, int pairs, const huff_table_info* info,
                                                              const huff_fast_table* fast)
{
    const huff_fast_entry* const flat = fast->entries; /* 10 bits wide on the host */
    int* out = xy;
    int* stop = xy + 2 * pairs;
    Bits b = uph_bits::load();
    if (b.p > bitdat.end_ptr && out < stop) stop = out + 2;
    const unsigned char* base = b.p;
    int pos = -b.count; /* the next bit, from base */
    int count = b.count;
    int end_bits = (int)(bitdat.end_ptr - base) * 8; /* the camera's reader has passed the end
                                                        once pos + count is beyond this */
    /* 25 bits or more from pos on, left-aligned */
    const auto fetch = [&]() {
        unsigned int w;
        __builtin_memcpy(&w, base + (pos >> 3), sizeof w);
        return __builtin_bswap32(w) << (pos & 7);
    };
    /* the camera's reader refills as Bits::refill does (count to 25..32) where it holds fewer
     * than 'below' bits */
    const auto refill = [&](int below) {
        const int up = count + ((32 - count) & ~7);
        count = count < below ? up : count;
    };
    const auto take = [&](unsigned int& w, int n) {
        w <<= n;
        pos += n;
        count -= n;
    };
    /* the camera's reader as Bits: its count bits at its pointer */
    const auto camera = [&]() {
        unsigned int w = fetch();
        const int have = 32 - (pos & 7);
        if (count > have) w |= ((unsigned int)base[(pos >> 3) + 4] << 24) >> have; /* a byte it has read */
        w &= count > 0 ? ~0u << (32 - count) : 0u;
        return Bits{w, count, const_cast<unsigned char*>(base + ((pos + count) >> 3))};
    };
    const int linbits = info->linbits;
    while (out < stop) {
        /* the refill at the start of a pair, once 10 bits or fewer remain (2..4 bytes), and the
         * test of the end: the pointer moves only in refills, and at the start of every pair it
         * has not passed the end before */
        refill(11);
        if (pos + count > end_bits) stop = out + 2; /* this pair is the last */
        unsigned int w = fetch();
        unsigned int e;
        __builtin_memcpy(&e, &flat[w >> 22], sizeof e);
        const unsigned int len = e & 0xFF;
        int x = (int)(e << 8) >> 24, y = (int)e >> 24;
        int code_only;
        if (count >= (int)((e >> 8) & 0xFF)) {
            /* the entry stands for the tree: the whole pair (length bit 7 clear, the length
             * counts the sign bits) or the code only (bit 7 set: x and y are magnitudes, their
             * escapes and sign bits follow) */
            code_only = (int)(len >> 7);
            take(w, (int)(len & (0x3Fu >> (2 * code_only))));
        } else {
            /* a code longer than the lookup, or one whose tree levels would refill: the walk
             * through the tree (walk_tree), refilling between levels once 10 bits or fewer
             * remain */
            const huff_entry* t = info->table;
            const unsigned char* le = t[1 + ((w >> 1) >> (31 - t[0][3]))];
            while (le[0] == 0) { /* pointer: continue in the subtable it names */
                take(w, t[0][3]);
                t += ((unsigned int)le[1] << 16) | ((unsigned int)le[2] << 8) | le[3];
                refill(11);
                w = fetch();
                le = t[1 + ((w >> 1) >> (31 - t[0][3]))];
            }
            take(w, le[0]);
            x = le[2];
            y = le[1];
            code_only = 1;
            w = fetch();
        }
        /* After the code (for a whole pair these steps take no bit): x's escape, a 15 followed
         * by linbits more bits (a refill first when fewer than linbits + 2 remain), then its
         * sign bit where it is not 0 (a refill first when none remains); then y's. */
        if (escape) {
            const int esc = (x == 15) & code_only;
            refill((linbits + 2) & -esc);
            const int nb = linbits & -esc;
            x += (int)((w >> 1) >> (31 - nb));
            take(w, nb);
        }
        int nz = (x != 0) & code_only;
        refill(nz);
        int sg = -(int)((w >> 31) & (unsigned int)nz);
        x = (x ^ sg) - sg;
        take(w, nz);
        if (escape) {
            w = fetch();
            const int esc = (y == 15) & code_only;
            refill((linbits + 2) & -esc);
            const int nb = linbits & -esc;
            y += (int)((w >> 1) >> (31 - nb));
            take(w, nb);
        }
        nz = (y != 0) & code_only;
        refill(nz);
        sg = -(int)((w >> 31) & (unsigned int)nz);
        y = (y ^ sg) - sg;
        take(w, nz);
        out[0] = x;
        out[1] = y;
        out += 2;
        if (pos + count > end_bits) break;
    }
    uph_bits::store(camera());
}

} // namespace
} // namespace uph_ahead

#endif
