/* The Layer III Huffman reader's state in registers and the steps that the camera's pair loop
 * (uph.cpp) shares with the host's (host/uph_sse2.cpp): loading and storing the shared bit
 * reader, the walk through the tree, the escapes and the sign bits.
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_UPH_BITS_H
#define PLAYER_DECODER_UPH_BITS_H

#include "player/decoder/cupl3.h"
#include "player/decoder/uph.h"

namespace uph_bits {
namespace { /* each file its own copy */

/* The reader's state, held in registers while a region is decoded. The shared reader keeps its
 * bits right-aligned (count bits, all higher bits 0); here they are held left-aligned instead
 * (the next bit in bit 31), so that taking bits is one shift and needs no mask; the bits below
 * the count are 0 or the stream's next ones, which no step reads before they are counted. The
 * count and the byte pointer are the shared reader's at every step, and refills happen exactly
 * when the shared reader's would. */
struct Bits {
    unsigned int bits; /* left-aligned */
    int count;
    unsigned char* p;

    /* Byte after byte until more than 24 bits are held, as the shared reader loads them: the
     * (32 - count) / 8 bytes it takes, from the four next bytes read at once (no branch a byte;
     * the bits of the bytes it does not take go below the count). Only called with 24 bits or
     * fewer held. On the camera the four are read as bytes (a compiler would make one word load
     * of them, at any address, which the camera's processor may not take in one access). */
    void refill() {
#if defined(__powerpc__)
        const volatile unsigned char* const q = p;
#else
        const unsigned char* const q = p;
#endif
        const unsigned int w = (unsigned int)q[0] << 24 | (unsigned int)q[1] << 16 | (unsigned int)q[2] << 8 | q[3];
        const int n = (32 - count) >> 3;
        bits |= w >> count;
        p += n;
        count += 8 * n;
    }
    unsigned int peek(int n) const { return (bits >> 1) >> (31 - n); } /* n = 0 gives 0 */
    void consume(int n) {
        count -= n;
        bits <<= n; /* n <= count <= 32, and n < 32 */
    }
    unsigned int get(int n) {
        const unsigned int v = peek(n);
        consume(n);
        return v;
    }
    int sign() {
        if (count <= 0) refill();
        const int v = (int)(bits >> 31);
        consume(1);
        return v;
    }
};

static inline Bits load() {
    const int c = bitdat.bit_count;
    return Bits{c > 0 ? bitdat.bit_buffer << (32 - c) : 0u, c, bitdat.byte_ptr};
}
static inline void store(const Bits& b) {
    bitdat.bit_buffer = b.count > 0 ? b.bits >> (32 - b.count) : 0u;
    bitdat.bit_count = b.count;
    bitdat.byte_ptr = b.p;
}

/* A code the flat lookup cannot stand for: the walk through the tree, from the table's first
 * (sub)table, refilling between levels once 10 bits or fewer remain; x, y its magnitudes. */
static inline void walk_tree(Bits& b, const huff_entry* t, int* x, int* y) {
    int w = t[0][3];
    const unsigned char* e = t[1 + b.peek(w)];
    while (e[0] == 0) { /* pointer: continue in the subtable it names */
        b.consume(w);
        t += ((unsigned int)e[1] << 16) | ((unsigned int)e[2] << 8) | e[3];
        if (b.count <= 10) b.refill();
        w = t[0][3];
        e = t[1 + b.peek(w)];
    }
    b.consume(e[0]);
    *x = e[2];
    *y = e[1];
}

/* After a pair's code: each 15 of an escape table followed by linbits more bits, then the sign
 * bit of each value that is not 0, each refilling first as the shared reader does. held: the
 * caller knows that at least one bit remains after the code (x's sign then never refills); after
 * an escape's refill and its linbits at least two remain (its sign never refills either). */
template <bool escape, bool held = false>
static inline void escapes_and_signs(Bits& b, int linbits, int* x, int* y) {
    const auto take_sign = [&b](int* v) {
        if (b.get(1)) *v = -*v;
    };
    if (escape && *x == 15) {
        if (b.count < linbits + 2) b.refill();
        *x += (int)b.get(linbits);
        take_sign(x);
    } else if (*x != 0) {
        if (held) {
            take_sign(x);
        } else if (b.sign()) {
            *x = -*x;
        }
    }
    if (escape && *y == 15) {
        if (b.count < linbits + 2) b.refill();
        *y += (int)b.get(linbits);
        take_sign(y);
    } else if (*y != 0 && b.sign()) {
        *y = -*y;
    }
}

} // namespace
} // namespace uph_bits

#endif
