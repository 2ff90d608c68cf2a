/* Layer III Huffman decoding. The readers work on the shared bit reader's state held in
 * locals: refill a byte at a time once 10 (pairs) or 9/7 (quadruples) bits or fewer remain,
 * peek the index bits of the current (sub)table, follow pointers, consume the leaf's length.
 * Decoding stops once the reader has passed the granule's end_ptr.
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/uph.h"

#include "player/decoder/cupl3.h"

extern "C" {

const huff_table_info table_look[34] = {
    {huff_table_0, 0, 0},   {huff_table_1, 0, 1},   {huff_table_2, 0, 1},   {huff_table_3, 0, 1},
    {huff_table_0, 0, 0},   {huff_table_5, 0, 1},   {huff_table_6, 0, 1},   {huff_table_7, 0, 2},
    {huff_table_8, 0, 2},   {huff_table_9, 0, 2},   {huff_table_10, 0, 2},  {huff_table_11, 0, 2},
    {huff_table_12, 0, 2},  {huff_table_13, 0, 2},  {huff_table_0, 0, 0},   {huff_table_15, 0, 2},
    {huff_table_16, 1, 3},  {huff_table_16, 2, 3},  {huff_table_16, 3, 3},  {huff_table_16, 4, 3},
    {huff_table_16, 6, 3},  {huff_table_16, 8, 3},  {huff_table_16, 10, 3}, {huff_table_16, 13, 3},
    {huff_table_24, 4, 3},  {huff_table_24, 5, 3},  {huff_table_24, 6, 3},  {huff_table_24, 7, 3},
    {huff_table_24, 8, 3},  {huff_table_24, 9, 3},  {huff_table_24, 11, 3}, {huff_table_24, 13, 3},
    {huff_table_0, 0, 4},   {huff_table_0, 0, 5},
};

} /* extern "C" */

namespace {

/* The reader's state, held in registers while a region is decoded. */
struct Bits {
    unsigned int buffer;
    int count;
    unsigned char* p;

    void refill() {
        while (count <= 24) {
            buffer = (buffer << 8) | *p++;
            count += 8;
        }
    }
    unsigned int peek(int n) const { return buffer >> (count - n); }
    void consume(int n) {
        count -= n;
        buffer &= (1u << count) - 1u; /* count < 32 after consuming at least one bit */
    }
    unsigned int get(int n) {
        const unsigned int v = peek(n);
        consume(n);
        return v;
    }
    int sign() {
        if (count <= 0) refill();
        return (int)get(1);
    }
};

inline Bits load() { return Bits{bitdat.bit_buffer, bitdat.bit_count, bitdat.byte_ptr}; }
inline void store(const Bits& b) {
    bitdat.bit_buffer = b.buffer;
    bitdat.bit_count = b.count;
    bitdat.byte_ptr = b.p;
}

} // namespace

extern "C" {

} /* extern "C" */

namespace {

/* The pairs of one region; escape: the table's 15s are followed by linbits more bits. */
template <bool escape>
void decode_pairs(int* xy, int pairs, const huff_table_info* info) {
    const int linbits = info->linbits;
    const unsigned char* end = bitdat.end_ptr;
    const huff_entry* root = info->table;
    const int root_width = root[0][3];
    Bits b = load();
    for (int i = 0; i < pairs; i++) {
        const huff_entry* t = root;
        if (b.count <= 10) b.refill();
        int w = root_width;
        const unsigned char* e = t[1 + b.peek(w)];
        while (e[0] == 0) { /* pointer: continue in the subtable it names */
            b.consume(w);
            t += ((unsigned int)e[1] << 16) | ((unsigned int)e[2] << 8) | e[3];
            if (b.count <= 10) b.refill();
            w = t[0][3];
            e = t[1 + b.peek(w)];
        }
        b.consume(e[0]);
        int x = e[2];
        int y = e[1];
        if (escape && x == 15) {
            if (b.count < linbits + 2) b.refill();
            x += (int)b.get(linbits);
        }
        if (x != 0 && b.sign()) x = -x;
        if (escape && y == 15) {
            if (b.count < linbits + 2) b.refill();
            y += (int)b.get(linbits);
        }
        if (y != 0 && b.sign()) y = -y;
        xy[2 * i] = x;
        xy[2 * i + 1] = y;
        if (b.p > end) break;
    }
    store(b);
}

} // namespace

extern "C" {

void unpack_huff(int* xy, int n, int ntable) {
    if (n <= 0) return;
    const int pairs = n >> 1;
    const huff_table_info* info = &table_look[(unsigned int)ntable < 34u ? ntable : 0];
    switch (info->method) {
    case 1:
    case 2:
        decode_pairs<false>(xy, pairs, info);
        return;
    case 3:
        decode_pairs<true>(xy, pairs, info);
        return;
    default: /* 0, 4, 5: the region is all zeros */
        for (int i = 0; i < 2 * pairs; i++) xy[i] = 0;
        return;
    }
}

int unpack_huff_quad(int* vwxy, int n, int nbits, int ntable) {
    const unsigned char* end = bitdat.end_ptr;
    Bits b = load();
    int last = -1;
    int last_value = 15;
    int bits = nbits;
    int i = 0;
    const int quads = n > 0 ? n >> 2 : 0;
    for (; i < quads; i++) {
        int value;
        if (ntable == 0) {
            if (bits <= 0) break;
            if (b.count <= 9) b.refill();
            const unsigned char* q = quad_table_a[b.peek(6)];
            b.consume(q[0]);
            bits -= q[0];
            value = q[1];
        } else {
            if (bits <= 3) break;
            bits -= 4;
            if (b.count <= 7) b.refill();
            value = (int)b.get(4) ^ 15;
        }
        if (value != 0) {
            last = i;
            last_value = value;
        }
        int* out = vwxy + 4 * i;
        for (int k = 0; k < 4; k++) {
            int v = 0;
            if (value & (8 >> k)) {
                bits -= 1;
                v = b.sign() ? -1 : 1;
            }
            out[k] = v;
        }
        if (b.p > end) break;
    }
    store(b);
    if (bits < 0) {
        /* The last quadruple overran the block: clear it, but never a line that lies before
         * the start of this granule slot of the sample buffer. */
        int first = 4 * i - 4;
        const unsigned long at = (unsigned long)(const void*)vwxy;
        const unsigned long base = (unsigned long)(const void*)sample;
        const int before = at >= base && at < base + sizeof(float) * 2304
                               ? (int)(((at - base) / sizeof(int)) % 576u)
                               : 0;
        if (first < -before) first = -before;
        for (int k = first; k < 4 * i; k++) vwxy[k] = 0;
    }
    if (last_value & 3) return 4 * (last + 1);
    return 4 * (last + 1) - 2;
}

} /* extern "C" */
