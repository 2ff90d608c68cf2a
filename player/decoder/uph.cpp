/* Layer III Huffman decoding. The readers work on the shared bit reader's state held in
 * locals: refill (the bytes the shared reader would load byte after byte) once 10 (pairs) or
 * 9/7 (quadruples) bits or fewer remain, peek the index bits of the current (sub)table, follow
 * pointers, consume the leaf's length. Decoding stops once the reader has passed the granule's
 * end_ptr. On the host the table of host_simd.h may take the pair regions (host/uph_sse2.cpp),
 * with the same values and bytes read. Module code of the player's MPEG audio decoder. */
#include "player/decoder/uph.h"

#include "player/decoder/cupl3.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/uph_bits.h"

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

using namespace uph_bits;

namespace {

/* The pairs of one region; escape: the table's 15s are followed by linbits more bits.
 * Each pair first looks at the flat table: most codes, with their sign bits, are decoded by one
 * lookup. The lookup stands for the walk through the tree only where the walk would read the same
 * bits with the same refills (the entry's 'need': the walk refills between levels once 10 bits or
 * fewer remain), so the reader's bytes and the stop at end_ptr are the tree's. Codes longer than
 * the lookup, and the other cases, walk the tree. After the refill at the start of a pair more
 * than 10 bits are held, so the code and its two sign bits (or the escape's own refill) never need
 * another, and an entry that needs no more than that (len below 64) is taken without a test.
 * Decoding ends after the pair during which the reader passes end; the reader's pointer moves only
 * in its refills, so it is looked at after those: at the start of a pair and after a pair that
 * took the longer way. */
/* Entry i of a flat lookup, read as one word (the tables are word-aligned). */
inline huff_fast_entry entry_at(const huff_fast_entry* flat, unsigned int i) {
    unsigned int w;
    __builtin_memcpy(&w, flat + i, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return {(unsigned char)(w >> 24), (unsigned char)(w >> 16), (signed char)(w >> 8), (signed char)w};
#else
    return {(unsigned char)w, (unsigned char)(w >> 8), (signed char)(w >> 16), (signed char)(w >> 24)};
#endif
}

template <bool escape>
void decode_pairs(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast) {
    const int linbits = info->linbits;
    const unsigned char* const end = bitdat.end_ptr;
    const huff_fast_entry* const flat = fast->entries;
    const int shift = 32 - fast->width; /* width 5..10 */
    int* out = xy;
    int* stop = xy + 2 * pairs;
    Bits b = load();
    if (b.p > end && out < stop) stop = out + 2;
    while (out < stop) {
        if (b.count <= 10) {
            b.refill();
            if (b.p > end) stop = out + 2; /* this pair is the last */
        }
        const huff_fast_entry f = entry_at(flat, b.bits >> shift);
        if (f.len < 0x40) { /* the whole pair, whatever the reader holds */
            b.consume(f.len);
            out[0] = f.x;
            out[1] = f.y;
            out += 2;
            continue;
        }
        int x, y;
        if (b.count >= f.need) {
            if (f.len < 0x80) { /* the whole pair */
                b.consume(f.len & 0x3F);
                out[0] = f.x;
                out[1] = f.y;
                out += 2;
                continue;
            }
            /* the code only: the reader held at least need bits, 11 more than the levels above
             * the code's leaf, and the code is at most 10 bits long, so x's sign bit is held */
            b.consume(f.len & 15);
            x = f.x;
            y = f.y;
            escapes_and_signs<escape, true>(b, linbits, &x, &y);
        } else {
            walk_tree(b, info->table, &x, &y);
            escapes_and_signs<escape>(b, linbits, &x, &y);
        }
        out[0] = x;
        out[1] = y;
        out += 2;
        if (b.p > end) break;
    }
    store(b);
}


/* A quadruple's lines by its value vwxy and its sign bits (the first bit for the first line that
 * is 1; a set bit makes it -1). */
constexpr unsigned char quad_ones[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
struct QuadLines {
    signed char v[16][16][4];
    constexpr QuadLines() : v{}
    {
        for (int value = 0; value < 16; value++) {
            const int nz = quad_ones[value];
            for (int signs = 0; signs < 16; signs++) {
                int at = nz;
                for (int k = 0; k < 4; k++) {
                    signed char line = 0;
                    if (value & (8 >> k)) {
                        at--;
                        line = ((signs >> at) & 1) ? -1 : 1;
                    }
                    v[value][signs][k] = line;
                }
            }
        }
    }
    constexpr const signed char (&operator[](int value) const)[16][4] { return v[value]; }
};
constexpr QuadLines quad_lines{};

/* The flat lookups by table_select (the all-zero tables have none). */
const huff_fast_table* const fast_look[34] = {
    nullptr,       &huff_fast_1,  &huff_fast_2,  &huff_fast_3,  nullptr,       &huff_fast_5,
    &huff_fast_6,  &huff_fast_7,  &huff_fast_8,  &huff_fast_9,  &huff_fast_10, &huff_fast_11,
    &huff_fast_12, &huff_fast_13, nullptr,       &huff_fast_15, &huff_fast_16, &huff_fast_16,
    &huff_fast_16, &huff_fast_16, &huff_fast_16, &huff_fast_16, &huff_fast_16, &huff_fast_16,
    &huff_fast_24, &huff_fast_24, &huff_fast_24, &huff_fast_24, &huff_fast_24, &huff_fast_24,
    &huff_fast_24, &huff_fast_24, nullptr,       nullptr,
};

} // namespace

extern "C" {

void unpack_huff(int* xy, int n, int ntable) {
    if (n <= 0) return;
    const int pairs = n >> 1;
    const int sel = (unsigned int)ntable < 34u ? ntable : 0;
    const huff_table_info* info = &table_look[sel];
    switch (info->method) {
    case 1:
    case 2:
        if (const auto host = host_simd::paths().pairs) {
            host(xy, pairs, info, fast_look[sel]);
            return;
        }
        decode_pairs<false>(xy, pairs, info, fast_look[sel]);
        return;
    case 3:
        if (const auto host = host_simd::paths().pairs_escape) {
            host(xy, pairs, info, fast_look[sel]);
            return;
        }
        decode_pairs<true>(xy, pairs, info, fast_look[sel]);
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
        /* The sign bits, one for each of v, w, x, y that is 1, in that order, at once: the code's
         * refill left at least 10 (table A) or 8 (table B) bits before the code, so at least 4
         * after it, and the sign bits never refill. */
        const int nz = quad_ones[value];
        const unsigned signs = b.get(nz);
        bits -= nz;
        const signed char* q = quad_lines[value][signs];
        int* out = vwxy + 4 * i;
        out[0] = q[0];
        out[1] = q[1];
        out[2] = q[2];
        out[3] = q[3];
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
