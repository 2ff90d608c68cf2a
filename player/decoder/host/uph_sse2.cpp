/* The host's Layer III Huffman pair loop (uph.cpp's pair regions), a reader that runs ahead of
 * the camera's and 10-bit lookups for every table: the same values, the same bytes read, the same
 * stop at the granule's end.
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

/* The pair loop: the camera's decoding (decode_pairs in uph.cpp), with a second reader that runs ahead of the one above.
 * The reader above refills at the start of a pair only once 10 bits or fewer remain, a branch
 * that goes either way from one pair to the next; here the bits come from a reader that tops
 * itself up after every lookup, from a word loaded before it (its address does not wait for the
 * lookup), and of the reader above only its count and pointer are kept (both stand at the same
 * bit): its refill adds to them without a branch, and the tests of the pair (the end, the
 * entry's need) use them. The slower cases run on the reader above, made from these, exactly as
 * in decode_pairs. The word loaded may lie up to 7 bytes beyond the reader above, which the
 * reservoir's slack covers. */
template <bool escape>
void decode_pairs_ahead(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast) {
    const int linbits = info->linbits;
    const unsigned char* const end = bitdat.end_ptr;
    const huff_fast_entry* const flat = fast->entries;
    constexpr int shift = 32 - 10; /* the host's lookups are all 10 bits wide */
    int* out = xy;
    int* stop = xy + 2 * pairs;
    Bits b = load();
    if (b.p > end && out < stop) stop = out + 2;
    unsigned int bits = b.bits; /* the reader ahead: left-aligned, the bits below its count are 0 */
    int have = b.count;         /* or the stream's own */
    const unsigned char* at = b.p; /* its pointer */
    int count = b.count; /* the count of the reader above: the bits and the position are the same */
    const auto top_up = [&]() { /* the reader ahead from 'have' below 25 to 25..32 */
        if (have <= 24) {
            unsigned int w;
            __builtin_memcpy(&w, at, sizeof w);
            bits |= __builtin_bswap32(w) >> have;
            const int n = (32 - have) >> 3;
            at += n;
            have += 8 * n;
        }
    };
    unsigned char* p = b.p; /* the pointer of the reader above */
    /* the reader above refills as Bits::refill does (count to 25..32) where it holds fewer than
     * 'below' bits */
    const auto refill_below = [&](int below) {
        const int n = (32 - count) >> 3;
        const bool now = count < below;
        count = now ? count + 8 * n : count;
        p = now ? p + n : p;
    };
    /* a value's sign bit where the value is not 0, the reader above refilling first once it holds
     * no bit (Bits::sign) */
    const auto sign = [&](int v) {
        const int nz = v != 0;
        refill_below(nz);
        const int s = -(int)((bits >> 31) & (unsigned int)nz);
        bits <<= nz;
        have -= nz;
        count -= nz;
        return (v ^ s) - s;
    };
    /* an escape table's value: after a 15 its linbits more bits, the reader above refilling first
     * when it holds fewer than linbits + 2 (escapes_and_signs); then its sign */
    const auto tail = [&](int v) {
        const int esc = v == 15;
        refill_below((linbits + 2) & -esc);
        const int nb = linbits & -esc;
        v += (int)((bits >> 1) >> (31 - nb));
        bits <<= nb;
        have -= nb;
        count -= nb;
        return sign(v);
    };
    /* the reader above as Bits: its count bits at its position. After its refills inside a pair
     * it may hold up to two bytes that the reader ahead has not taken yet; they lie before p, in
     * what it has read. */
    const auto above = [&]() {
        Bits r{bits, count, p};
        const unsigned char* q = at;
        for (int h = have; h < count; h += 8, q++)
            r.bits |= h <= 24 ? (unsigned int)*q << (24 - h) : (unsigned int)*q >> (h - 24);
        return r;
    };
    top_up();
    while (out < stop) {
        /* the refill of the reader above (its count and pointer, the bytes are the reader
         * ahead's), and its test of the end: its pointer moves only there, and at the start of
         * every pair it has not passed the end before */
        const int n = ((32 - count) >> 3) & ((count - 11) >> 31); /* 10 bits or fewer: 2..4 */
        count += 8 * n;
        p += n;
        if (p > end) stop = out + 2; /* this pair is the last */
        unsigned int w, e;
        __builtin_memcpy(&w, at, sizeof w);
        __builtin_memcpy(&e, &flat[bits >> shift], sizeof e); /* have is 15 or more here */
        bits |= (__builtin_bswap32(w) >> 1) >> (have - 1);    /* have is 15..32 here */
        const int m = (32 - have) >> 3;
        at += m;
        have += 8 * m;
        const huff_fast_entry f = {(unsigned char)e, (unsigned char)(e >> 8), 0, 0};
        if (f.len < 0x40) { /* the whole pair, whatever the reader holds */
            bits <<= f.len;
            have -= f.len;
            count -= f.len;
            store_pair(out, e);
            out += 2;
            continue;
        }
        const int x_whole = (int)(e << 8) >> 24, y_whole = (int)e >> 24; /* x, y of the entry */
        if (count >= f.need) {
            if (f.len < 0x80) { /* the whole pair */
                const int len = f.len & 0x3F;
                bits <<= len;
                have -= len;
                count -= len;
                store_pair(out, e);
                out += 2;
                continue;
            }
            /* the code only: its escapes and sign bits follow, read from the reader ahead without
             * a branch, with the refills of the reader above where decode_pairs makes them */
            const int len = f.len & 15;
            bits <<= len;
            have -= len;
            count -= len;
            const int x = escape ? tail(x_whole) : sign(x_whole);
            if (escape) { /* the reader ahead from 'have' of 1 or more to 25..32 (11 or more after y) */
                unsigned int w2;
                __builtin_memcpy(&w2, at, sizeof w2);
                bits |= (__builtin_bswap32(w2) >> 1) >> (have - 1);
                const int m = (32 - have) >> 3;
                at += m;
                have += 8 * m;
            }
            const int y = escape ? tail(y_whole) : sign(y_whole);
            out[0] = x;
            out[1] = y;
            out += 2;
            if (p > end) break;
            continue;
        }
        /* a code whose tree levels would refill, or one longer than the lookup: the tree on the
         * reader above */
        b = above();
        int x, y;
        walk_tree(b, info->table, &x, &y);
        escapes_and_signs<escape>(b, linbits, &x, &y);
        out[0] = x;
        out[1] = y;
        out += 2;
        if (b.p > end) {
            store(b);
            return;
        }
        bits = b.bits;
        have = count = b.count;
        at = p = b.p;
        top_up();
    }
    store(above());
}

} // namespace

namespace host_wing {

void pairs_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast)
{
    decode_pairs_ahead<false>(xy, pairs, info, wide_lookup(fast));
}

void pairs_escape_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast)
{
    decode_pairs_ahead<true>(xy, pairs, info, wide_lookup(fast));
}

} // namespace host_wing
