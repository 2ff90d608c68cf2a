/* Layer III Huffman decoding: the big-value pairs and the count-1 quadruples, table driven.
 * The lookup tables themselves are generated at build time (tools/huffgen).
 * Module code of the player's MPEG audio decoder. */
#ifndef PLAYER_DECODER_UPH_H
#define PLAYER_DECODER_UPH_H

#ifdef __cplusplus
extern "C" {
#endif

/* One 4-byte table entry:
 *   header  {255, 0, 0, w}: first entry of a (sub)table, 2^w entries indexed by w bits follow;
 *   leaf    {length, y, x, nonzero count}: the code ends 'length' bits into this (sub)table;
 *   pointer {0, d2, d1, d0}: continue in the subtable whose header lies d (big-endian) entries
 *           after this subtable's header. */
typedef unsigned char huff_entry[4];

extern const huff_entry huff_table_0[];
extern const huff_entry huff_table_1[];
extern const huff_entry huff_table_2[];
extern const huff_entry huff_table_3[];
extern const huff_entry huff_table_5[];
extern const huff_entry huff_table_6[];
extern const huff_entry huff_table_7[];
extern const huff_entry huff_table_8[];
extern const huff_entry huff_table_9[];
extern const huff_entry huff_table_10[];
extern const huff_entry huff_table_11[];
extern const huff_entry huff_table_12[];
extern const huff_entry huff_table_13[];
extern const huff_entry huff_table_15[];
extern const huff_entry huff_table_16[];
extern const huff_entry huff_table_24[];
/* The flat lookup beside each big-value table (tools/huffgen): indexed by the next 'width' bits.
 *   len bit 7 clear: the whole pair, its sign bits included (len bits 0-5); x, y signed; bit 6
 *                    set where need is more than 11 (an entry below 64 needs no test: the
 *                    reader holds more than 10 bits after the refill at the start of a pair);
 *   len bit 7 set:   the code only (len bits 0-3); x, y magnitudes, escape and signs follow;
 * need: the entry stands for the tree only while the reader holds at least 'need' bits (255: the
 * code is longer than the lookup, the tree decodes it).
 * The width is the longest code with its sign bits, at most 10; on the host every lookup is 10
 * bits wide (one shift for all tables). */
typedef struct alignas(4) { /* word-aligned: the decoder reads an entry as one word */
    unsigned char len;
    unsigned char need;
    signed char x;
    signed char y;
} huff_fast_entry;
typedef struct {
    const huff_fast_entry* entries;
    int width;
} huff_fast_table;

extern const huff_fast_table huff_fast_1, huff_fast_2, huff_fast_3, huff_fast_5, huff_fast_6,
    huff_fast_7, huff_fast_8, huff_fast_9, huff_fast_10, huff_fast_11, huff_fast_12, huff_fast_13,
    huff_fast_15, huff_fast_16, huff_fast_24;

/* Count-1 table A: {code length, value vwxy} indexed by the next 6 bits. */
extern const unsigned char quad_table_a[64][2];

typedef struct {
    const huff_entry* table;
    int linbits;
    int method; /* 1 single lookup, 2 multi-level, 3 multi-level with escape, 0/4/5 all zero */
} huff_table_info;

extern const huff_table_info table_look[34];

void unpack_huff(int* xy, int n, int ntable);
int unpack_huff_quad(int* vwxy, int n, int nbits, int ntable);

#ifdef __cplusplus
}
#endif

#endif
