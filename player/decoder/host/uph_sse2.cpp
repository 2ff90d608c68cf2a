/* The host's Layer III Huffman pair loop (uph.cpp's pair regions), a reader that runs ahead of
 * the camera's and 10-bit lookups for every table: the same values, the same bytes read, the same
 * stop at the granule's end.
 * Module code of the player's MPEG audio decoder (host build only). */
#include "player/decoder/host/wing.h"
#include "player/decoder/uph_bits.h"

using namespace uph_bits;

namespace {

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
    top_up();
    unsigned char* p = b.p; /* the pointer of the reader above */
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
        const int x_whole = (int)(e << 8) >> 24, y_whole = (int)e >> 24; /* x, y of the entry */
        if (f.len < 0x40) { /* the whole pair, whatever the reader holds */
            bits <<= f.len;
            have -= f.len;
            count -= f.len;
            out[0] = x_whole;
            out[1] = y_whole;
            out += 2;
            continue;
        }
        if (count >= f.need && f.len < 0x80) { /* the whole pair */
            const int len = f.len & 0x3F;
            bits <<= len;
            have -= len;
            count -= len;
            out[0] = x_whole;
            out[1] = y_whole;
            out += 2;
            continue;
        }
        /* the rest on the reader above */
        b = Bits{bits, count, p};
        int x, y;
        if (count >= f.need) {
            b.consume(f.len & 15);
            x = x_whole;
            y = y_whole;
        } else {
            walk_tree(b, info->table, &x, &y);
        }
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
    store(Bits{bits, count, p});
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
