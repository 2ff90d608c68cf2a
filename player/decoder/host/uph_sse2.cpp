/* The host's Layer III Huffman pair loops (uph.cpp's pair regions): for the tables without
 * escapes a reader that runs ahead of the camera's and 10-bit lookups, for the escape tables one
 * way for every pair, read from bit positions; the same values, the same bytes read, the same stop
 * at the granule's end as the camera's.
 * Module code of the player's MPEG audio decoder (host build only). */
#include "player/decoder/host/wing.h"
#include "player/decoder/uph_bits.h"

#include <emmintrin.h>

using namespace uph_bits;

namespace {

/* x and y of a whole pair's entry (its bytes 2 and 3, signed) stored as out[0], out[1], in the
 * vector registers, which leaves the integer registers to the readers */
inline void store_pair(int* out, unsigned int e)
{
    __m128i v = _mm_cvtsi32_si128((int)e);
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(v));
}

/* The bits at bit position q of the block (from o), left-aligned: at least 25 of them are the
 * stream's (32 - (q & 7)). */
inline unsigned int bits_at(const unsigned char* o, int q)
{
    unsigned int w;
    __builtin_memcpy(&w, o + (q >> 3), sizeof w);
    return __builtin_bswap32(w) << (q & 7);
}

/* The camera's reader at bit pos of the block (from o), having loaded the bytes before bit lim:
 * its lim - pos bits (0..32) left-aligned, as Bits holds them. */
inline Bits camera_reader(const unsigned char* o, int pos, int lim)
{
    Bits b{0, lim - pos, const_cast<unsigned char*>(o) + (lim >> 3)};
    if (b.count > 0) {
        unsigned int lo;
        __builtin_memcpy(&lo, o + (pos >> 3) + 4, sizeof lo);
        const int s = pos & 7;
        b.bits = bits_at(o, pos) | (s ? __builtin_bswap32(lo) >> (32 - s) : 0u);
        b.bits &= ~(0xFFFFFFFFu >> 1 >> (b.count - 1));
    }
    return b;
}

/* The camera's refill at bit q (lim: the end of the bytes it has loaded, from o), where it holds
 * at - q bits or fewer: to the byte after the one that holds bit q + 24. */
inline int refilled(int lim, int q, int at)
{
    const int after = (q + 32) & ~7;
    return lim <= at ? after : lim;
}

/* The pair loop of the tables without escapes: the camera's decoding (decode_pairs in uph.cpp),
 * with a reader that runs ahead of the camera's. The camera's reader refills at the start of a
 * pair only once 10 bits or fewer remain, a branch that goes either way from one pair to the
 * next; here the bits come from a reader that tops itself up to 32 bits after every lookup,
 * from the word at a byte found from the pair before's position (its address does not wait for
 * this pair's code), and of the camera's reader only the end of the bytes it has loaded is kept,
 * lim (its count is lim - pos, its pointer o + lim / 8): its refills move lim without a branch,
 * and the tests of the pair (the end, the entry's need) use it. The tree's cases run on the
 * camera's reader, made from pos and lim, exactly as in decode_pairs. The words read may lie up
 * to 8 bytes beyond the camera's reader, which the reservoir's slack covers. */
void decode_pairs_ahead(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast) {
    const unsigned char* const o = bitdat.byte_ptr;
    const int end = 8 * (int)(bitdat.end_ptr - o); /* the camera stops once lim is beyond it */
    const huff_fast_entry* const flat = fast->entries;
    constexpr int shift = 32 - 10; /* the host's lookups are all 10 bits wide */
    int* out = xy;
    int* const stop = xy + 2 * pairs;
    /* the reader ahead: its bits left-aligned, 32 of them the stream's after each top-up */
    int pos = -bitdat.bit_count; /* the next bit, from o */
    unsigned int bits = bits_at(o, pos);
    int prev = pos - 12; /* the position of the pair before (see the top-up below) */
    int lim = 0;
    /* a value's sign bit where the value is not 0, the camera's reader refilling first once it
     * holds no bit (Bits::sign) */
    const auto sign = [&](int v) {
        const int nz = v != 0;
        lim = refilled(lim, pos, pos + nz - 1);
        const int s = -(int)((bits >> 31) & (unsigned int)nz);
        bits <<= nz;
        pos += nz;
        return (v ^ s) - s;
    };
    /* the width of the tree's first level: a code with one level above its leaf (its need 11
     * plus that) is the lookup's also where the camera's walk refills after that level */
    const int root = info->table[0][3];
    bool last = false; /* the camera's reader passed the end at the start of a pair */
    while (out < stop) {
        /* the refill of the camera's reader and its test of the end: its pointer moves only in
         * its refills, and at the start of every pair it has not passed the end before; the
         * pair during which it passes the end is the last, taken from the tree below */
        lim = refilled(lim, pos, pos + 10);
        if (lim > end) {
            last = true;
            break;
        }
        /* the lookup, and beside it the top-up of the reader ahead: it holds 20 bits or more
         * (32 from the pair before, whose code and signs took 12 at most), the word from the
         * byte that holds bit prev + 19, 12 to 19 bits beyond the pair before (so at or after
         * this pair's position), brings it to 32 */
        unsigned int w, e;
        const int q = (prev + 19) & ~7;
        __builtin_memcpy(&w, o + (q >> 3), sizeof w);
        __builtin_memcpy(&e, &flat[bits >> shift], sizeof e);
        bits |= __builtin_bswap32(w) >> (q - pos);
        prev = pos;
        const huff_fast_entry f = {(unsigned char)e, (unsigned char)(e >> 8), 0, 0};
        if (f.len < 0x40) { /* the whole pair, whatever the reader holds */
            bits <<= f.len;
            pos += f.len;
            store_pair(out, e);
            out += 2;
            continue;
        }
        const int x_whole = (int)(e << 8) >> 24, y_whole = (int)e >> 24; /* x, y of the entry */
        if (lim - pos >= f.need || f.need == 11 + root) {
            /* the camera's walk refills after the first level once 10 bits or fewer remain
             * there, which is where the reader holds fewer than need (the code and its signs
             * then never refill again) */
            lim = refilled(lim, pos + root, f.need - 1 + pos);
            if (f.len < 0x80) { /* the whole pair */
                const int len = f.len & 0x3F;
                bits <<= len;
                pos += len;
                store_pair(out, e);
                out += 2;
            } else {
                /* the code only: its sign bits follow, read from the reader ahead without a
                 * branch, with the refills of the camera's reader where decode_pairs makes them */
                const int len = f.len & 15;
                bits <<= len;
                pos += len;
                const int x = sign(x_whole);
                const int y = sign(y_whole);
                out[0] = x;
                out[1] = y;
                out += 2;
            }
            if (lim > end) break;
            continue;
        }
        /* a code longer than the lookup, or one with two levels above its leaf whose walk would
         * refill: the tree on the camera's reader */
        Bits c = camera_reader(o, pos, lim);
        int x, y;
        walk_tree(c, info->table, &x, &y);
        escapes_and_signs<false>(c, 0, &x, &y);
        out[0] = x;
        out[1] = y;
        out += 2;
        if (c.p > bitdat.end_ptr) {
            store(c);
            return;
        }
        lim = 8 * (int)(c.p - o);
        pos = lim - c.count;
        bits = bits_at(o, pos);
        prev = pos - 12;
    }
    Bits c = camera_reader(o, pos, lim);
    if (last) { /* the last pair */
        int x, y;
        walk_tree(c, info->table, &x, &y);
        escapes_and_signs<false>(c, 0, &x, &y);
        out[0] = x;
        out[1] = y;
    }
    store(c);
}

/* The pair loop of the escape tables, in which most pairs have an escape or a sign that no
 * lookup of the whole pair can hold, so that a loop that branches on the kind of each pair turns
 * the wrong way at every other one. Here every pair takes one way: the lookup (escape_lookup, by
 * the next 11 bits) gives the code's length and the bits its escapes and signs take, so that the
 * next pair's position follows from the entry and linbits alone, and its bits are read from
 * memory at that position; x, y, their escapes and their signs are taken from the words at the
 * pair's fields beside that, off the path from one pair to the next.
 * Of the camera's reader (decode_pairs in uph.cpp) only the end of the bytes it has loaded is
 * kept, 'lim' (its count is lim - pos, its pointer o + lim / 8): each of its refills (at the
 * start of a pair once 10 bits or fewer remain, between the tree's two levels, before an escape
 * once fewer than linbits + 2 remain, before a sign once none remains) ends at the byte after
 * the one that holds bit q + 24, q being where it refills, and is made without a branch. Decoding
 * ends after the pair during which that pointer passes the granule's end, as the camera's does;
 * codes that the lookup leaves to the tree run on the camera's reader, made from pos and lim.
 * The words read may lie up to 8 bytes beyond the camera's reader, which the reservoir's slack
 * covers. */
void decode_escape_pairs(int* xy, int pairs, const huff_table_info* info, const unsigned char (*look)[8])
{
    const unsigned char* const o = bitdat.byte_ptr;
    const int linbits = info->linbits;
    const int end = 8 * (int)(bitdat.end_ptr - o); /* the camera stops once lim is beyond it */
    int pos = -bitdat.bit_count;                    /* the next bit, from o */
    int lim = 0;
    int* out = xy;
    int* const stop = xy + 2 * pairs;
    /* what linbits adds, by the entry's escapes (x 1, y 2; the entry's last byte is 8 times
     * that): the escape bits of x, of y and of both, the rise of the camera's refill threshold
     * for x (its escape's linbits + 1 bits against its sign's none), that for y less the bits of
     * y's fields (0 after an escape, else -1), and the shifts that take the escape bits; 32
     * bytes each, so that the entry's byte times 4 is the offset of its own. (The loop takes
     * the escape bits of both from escape_bits below; with exy left out of this record its
     * code came out 2% slower on orig_128_joint, the compiler placing its registers otherwise.) */
    struct Adds {
        int ex, ey, exy, tx, ty, rx, ry, pad;
    } adds[4];
    static_assert(sizeof(Adds) == 32, "the entry's byte times 4 is an offset into adds");
    for (int k = 0; k < 4; k++) {
        const int ex = k & 1 ? linbits : 0, ey = k & 2 ? linbits : 0;
        adds[k] = {ex, ey, ex + ey, k & 1 ? linbits + 1 : 0, k & 2 ? 0 : -1, 31 - ex, 31 - ey, 0};
    }
    /* the escape bits of both values by the same byte, as a shift of one word (byte 1: x's,
     * byte 2: y's, byte 3: both): the next pair's position then waits for no second lookup */
    const unsigned int escape_bits = (unsigned)linbits << 8 | (unsigned)linbits << 16 | (unsigned)linbits << 25;
    /* the camera's refill at bit q once it holds 'at' - q bits or fewer */
    const auto refill = [&lim](int q, int at) { lim = refilled(lim, q, at); };
    /* The loop's one chain, from a pair to the next: the word at the pair's position (w), its
     * entry, the next position and the word there, read before the rest of the pair (the
     * camera's refills and y, from the pair's own position q). */
    unsigned int w = bits_at(o, pos);
    while (out < stop) {
        const unsigned char* const f = look[w >> (32 - 11)];
        if (__builtin_expect(f[0] == 0, 0)) { /* the tree, on the camera's reader */
            refill(pos, pos + 10);
            Bits b = camera_reader(o, pos, lim);
            int x, y;
            walk_tree(b, info->table, &x, &y);
            escapes_and_signs<true>(b, linbits, &x, &y);
            out[0] = x;
            out[1] = y;
            out += 2;
            lim = 8 * (int)(b.p - o);
            pos = lim - b.count;
            if (lim > end) break;
            w = bits_at(o, pos);
            continue;
        }
        const int q = pos;
        pos = q + f[0] + (int)((escape_bits >> f[7]) & 0xFF);
        const Adds& a = *reinterpret_cast<const Adds*>(reinterpret_cast<const char*>(adds) + 4 * f[7]);
        {
            /* x: its escape bits and its sign from the pair's word, whose 25 bits hold the code
             * (at most 11), the escape (at most 13) and the sign; stored before the word moves
             * on, so that no more than it stays held across the pair. A value of 0 takes a sign
             * from the bit after it, which leaves it 0. */
            const unsigned int wx = w << f[1];
            const int x = f[5] + (int)((wx >> 1) >> a.rx);
            const int sx = -(int)((wx << a.ex) >> 31);
            out[0] = (x ^ sx) - sx;
        }
        w = bits_at(o, pos);
        /* The camera's refills: at the start of the pair once 10 bits or fewer remain, else
         * between the tree's levels (a level of 0: the same test); then for x, before its escape
         * once linbits + 1 or fewer remain (its sign then never refills) or before its sign once
         * none remains; the same for y. */
        refill(q, q + 10);
        refill(q + f[2], q + f[2] + 10);
        refill(q + f[1], q + f[3] + a.tx);
        const int qy = q + f[4] + a.ex;
        refill(qy, pos + a.ty);
        /* y from the word at its own position, as x */
        const unsigned int wy = bits_at(o, qy);
        const int y = f[6] + (int)((wy >> 1) >> a.ry);
        const int sy = -(int)((wy << a.ey) >> 31);
        out[1] = (y ^ sy) - sy;
        out += 2;
        if (lim > end) break;
    }
    store(camera_reader(o, pos, lim));
}

} // namespace

namespace host_wing {

void pairs_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table*)
{
    /* the code table of each table_select (table_look in uph.cpp) */
    static constexpr unsigned char table_of[16] = {0, 1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 15};
    decode_pairs_ahead(xy, pairs, info, wide_lookups[table_of[info - table_look]]);
}

void pairs_escape_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast)
{
    decode_escape_pairs(xy, pairs, info, escape_lookup(fast));
}

} // namespace host_wing
