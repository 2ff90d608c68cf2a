/* The decoder front end and Layers I and II (ISO/IEC 11172-3 and the lower sample rates of
 * ISO/IEC 13818-3).
 *
 * Principle of operation. audio_decode_init picks from the first header the layer's frame decoder,
 * its initialisation and the synthesis routine, and builds the constant tables once. Each Layer I
 * or II frame is then read with a bit reader held in the frame decoder's locals: the frame
 * preamble re-reads the padding, protection and mode bits; the allocations give a dispatch code
 * per allocation entry (entry k = subband x channels + channel), the scale factors a combined
 * factor per entry and part, and the samples are unpacked by a jump on the dispatch codes and
 * dequantised in fixed point (one shift, one multiply-high and one shift per sample; see cup.h
 * for the format). Entries from decode_limit on (above the 8 subbands that the quarter-rate
 * synthesis uses) are read in their allocations and scale-factor selections; their scale factors
 * (which follow all the others) are skipped in one step, and so are their sample bits, once per
 * time slot or granule; their rows stay 0. */
#include "player/decoder/cup.h"
#include "player/decoder/csbt.h"
#include "platform/vxworks.h" /* the run-time library's double-precision pow (table set-up only) */

extern "C" {

decoder_info decinfo;
float sample[2304];

DECODE_FUNCTION decode_routine_table[3] = {L1audio_decode, L2audio_decode, L3audio_decode};
DECODE_INIT_FUNCTION decode_init_routine_table[3] = {L1audio_decode_init, L2audio_decode_init,
                                                     L3audio_decode_init};
DECODE_FUNCTION decode_routine = L2audio_decode;
DECODE_INIT_FUNCTION decode_init_routine = L2audio_decode_init;
int first_init = 1;

/* Quantisation steps of the Layer II classes (ISO/IEC 11172-3 Table 3-B.4); class 0: no samples. */
const int steps[18] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383,
                       32767, 65535};
int class_factor[18];
int class_exponent[18];
unsigned char class_shift[18];
int sf_mantissa[3];
signed char group3_table[32][3];
signed char group5_table[128][3];
short group9_table[1024][3];

l12_frame_state l12_state;

/* Entries coded per channel, by mode x 4 + mode extension: stereo, joint stereo (twice the bound
 * of 4, 8, 12, 16 subbands), dual channel, single channel. */
const int look_joint[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};

int ballo[64];
int samp_dispatch[66];
int sf_dispatch[66];
int cs_factor[3][64];
unsigned char cs_shift[3][64];

/* Layer II allocation table by [mode][sample-rate index][bit-rate index]: 0-3 are the tables
 * 3-B.2a, 3-B.2b, 3-B.2c, 3-B.2d of ISO/IEC 11172-3; -1 a combination the standard does not allow.
 * (Table 4, that of ISO/IEC 13818-3 for the lower sample rates, is chosen by the id bit.) */
#define LQT_STEREO                                                     \
    {{1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},            \
     {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},            \
     {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1}}
const signed char lookqt[4][3][16] = {
    LQT_STEREO, LQT_STEREO, LQT_STEREO,
    {{1, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
     {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1},
     {1, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1}}};
#undef LQT_STEREO

/* Subbands in each allocation class (classes follow one another from subband 0 up). */
const unsigned char look_nbat[5][4] = {
    {3, 8, 12, 4}, {3, 8, 12, 7}, {2, 0, 6, 0}, {2, 0, 10, 0}, {4, 0, 7, 19}};
/* Width of an allocation code in each class. */
const int nbit[4] = {4, 4, 3, 2};
/* Quantisation class of each allocation code, [table][allocation class][code]. */
const unsigned char look_bat[5][4][16] = {
    {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
     {0, 1, 2, 3, 4, 5, 6, 17},
     {0, 1, 2, 17}},
    {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
     {0, 1, 2, 3, 4, 5, 6, 17},
     {0, 1, 2, 17}},
    {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0}, {0, 1, 2, 4, 5, 6, 7, 8}, {0}},
    {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0}, {0, 1, 2, 4, 5, 6, 7, 8}, {0}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {0},
     {0, 1, 2, 4, 5, 6, 7, 8},
     {0, 1, 2, 4}}};
/* Bits of one granule (three samples) per quantisation class: grouped codes of 5, 7 and 10 bits
 * for 3, 5 and 9 steps, else three codes of 3, 4, 5 ... 16 bits. */
const int bat_bit_masterL2[18] = {0, 5, 7, 9, 10, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48};
int bat[4][16];
int nbatL2[4] = {3, 8, 12, 7};

/* Layer I: bits of one sample per allocation code (code n > 0 uses n + 1 bits). */
const int bat_bit_masterL1[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
int l1_class_factor[16];
int l1_class_exponent[16];
unsigned char l1_class_shift[16];
int l1_first_init = 1;
int l1_entries;

} /* extern "C" */

namespace {

l12_frame_state& S = l12_state;

/* ---- Bit reader: most significant bit first. The reader lives in the frame decoder's locals
 * (not in l12_state), so that the stores of samples, which may alias any int, do not make the
 * compiler write it back and load it again around each of them. buf holds the next bits
 * left-aligned: its top `count` bits are the stream's next bits, and the bits below them are
 * zero or the stream's own bits after them (a refill that loads a whole word takes the next bits
 * early; they are loaded again, the same, by the refill that needs them). ---- */

struct Bits {
    const unsigned char* p;   /* next byte to load */
    const unsigned char* end; /* end of the frame's reading window (see cup.h) */
    unsigned buf;
    int count;
};

void bits_start(Bits& b, const unsigned char* p, int window)
{
    b.p = p;
    b.end = p + (window > 0 ? window : 0);
    b.buf = 0;
    b.count = 0;
}

/* At least 25 bits in buf. Four bytes at once while four remain in the window; bytes beyond the
 * window read as 0 (a damaged frame cannot make us read on). */
__attribute__((always_inline)) inline void bits_fill(Bits& b)
{
    if (b.count > 24) {
        return;
    }
    if (b.end - b.p >= 4) {
        const unsigned w = (unsigned)b.p[0] << 24 | (unsigned)b.p[1] << 16 | (unsigned)b.p[2] << 8 | b.p[3];
        const int bytes = (32 - b.count) >> 3;
        b.buf |= w >> b.count;
        b.p += bytes;
        b.count += 8 * bytes;
        return;
    }
    do {
        unsigned x = 0;
        if (b.p < b.end) {
            x = *b.p++;
        }
        b.buf |= x << (24 - b.count);
        b.count += 8;
    } while (b.count <= 24);
}

/* n bits (1..25), which bits_fill made available. */
__attribute__((always_inline)) inline int bits_take(Bits& b, int n)
{
    const unsigned v = b.buf >> (32 - n);
    b.buf <<= n;
    b.count -= n;
    return (int)v;
}

__attribute__((always_inline)) inline int bits_get(Bits& b, int n)
{
    bits_fill(b);
    return bits_take(b, n);
}

/* Skips m >= 0 bits; the position stops at the window's end. */
__attribute__((always_inline)) inline void bits_skip(Bits& b, int m)
{
    if (m < b.count) {
        b.buf <<= m;
        b.count -= m;
        return;
    }
    const int d = m - b.count;
    const int whole = d >> 3;
    const int room = (int)(b.end - b.p);
    b.p += whole < room ? whole : room;
    b.buf = 0;
    b.count = 0;
    if (d & 7) {
        bits_fill(b);
        bits_take(b, d & 7);
    }
}

/* The preamble of a Layer I or II frame: sync check, the frame's own length from its bit rate,
 * protection, padding and mode bits, CRC skip. Returns 0 when the frame does not start with the
 * 12-bit sync 0xFFF or its bit rate is forbidden; otherwise the frame's bit-rate index and mode
 * are in *bri and *mode. The header's four bytes are read before the frame's own window is known
 * (they lie inside every window). */
int frame_preamble(Bits& b, unsigned char* bs, int pad_slot, int* bri, int* mode)
{
    bits_start(b, bs, 4);
    bits_fill(b);
    const unsigned h = b.buf; /* the 32 header bits */
    if ((h >> 20) != 0xFFF) {
        return 0;
    }
    const int protection = (h >> 16) & 1;
    *bri = (h >> 12) & 15;
    const int pad = (h >> 9) & 1;
    const int mode_bits = (h >> 4) & 15;
    if (*bri == 15) {
        return 0;
    }
    int len = S.free_bytes;
    if (*bri > 0) {
        int sr20 = mp_sr20_table[S.stream_id][S.stream_sri];
        len = pad_slot == 4 ? 4 * (240 * mp_br_tableL1[S.stream_id][*bri] / sr20)
                            : 2880 * mp_br_table[S.stream_id][*bri] / sr20;
    }
    S.frame_bytes = len;
    S.pad_bytes = pad_slot * pad;
    b.end = bs + (len > 0 ? len : 0) + S.pad_bytes + L12_READ_SLACK;
    *mode = mode_bits >> 2;
    S.stereo_entries = look_joint[mode_bits];
    bits_skip(b, protection ? 32 : 48);
    return 1;
}

/* (sr / 2 + 1536000) / sr subbands, at most 8 and at most `coded`: 8 at every table rate. */
int subband_limit(int sr, int coded)
{
    int limit = (sr / 2 + 1536000) / sr;
    if (limit > 8) {
        limit = 8;
    }
    if (limit > coded) {
        limit = coded;
    }
    return limit;
}

/* A positive factor a as m x 2^-e with m in [2^30, 2^31). */
void split_factor(double a, int* m, int* e)
{
    int ex = 0;
    while (a >= 2147483648.0) {
        a *= 0.5;
        ex--;
    }
    while (a < 1073741824.0) {
        a *= 2.0;
        ex++;
    }
    *m = (int)a;
    *e = ex;
}

/* The factor of a quantisation class whose values (at most 2^(bits - 1) in magnitude) are
 * shifted left by 31 - bits before the multiply-high: the step 2 / steps, the 2^(bits + 1) that
 * the shift and the multiply-high take off, and the sample format's 2^L12_FRACTION. */
void class_factor_of(double steps_n, int bits, int* m, int* e, unsigned char* shift)
{
    split_factor(2.0 / steps_n * (double)(1 << (bits + 1)) * (double)(1 << L12_FRACTION), m, e);
    *shift = (unsigned char)(31 - bits);
}

void table_init()
{
    /* Value widths of the Layer II classes: grouped codes give -1..1, -2..2, -4..4 (class 1, 2,
     * 4), n-bit codes -(2^(n-1) - 1)..2^(n-1) with n = 3, 4 (classes 3, 5) and n = class - 1. */
    static const unsigned char widths[18] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int c = 1; c < 18; c++) {
        class_factor_of((double)steps[c], widths[c], &class_factor[c], &class_exponent[c], &class_shift[c]);
    }
    for (int r = 0; r < 3; r++) {
        sf_mantissa[r] = (int)(1073741824.0 * pow(2.0, -r / 3.0) + 0.5);
    }
    for (int c = 0; c < 32; c++) {
        for (int s = 0, v = c; s < 3; s++, v /= 3) {
            group3_table[c][s] = (signed char)(v % 3 - 1);
        }
    }
    for (int c = 0; c < 128; c++) {
        for (int s = 0, v = c; s < 3; s++, v /= 5) {
            group5_table[c][s] = (signed char)(v % 5 - 2);
        }
    }
    for (int c = 0; c < 1024; c++) {
        for (int s = 0, v = c; s < 3; s++, v /= 9) {
            group9_table[c][s] = (short)(v % 9 - 4);
        }
    }
}

/* ---- Layer II ---- */

/* The allocation table of a stream's frame with bit-rate index bri and the given mode: 0-3 for
 * MPEG-1 (-1 where the standard allows no such frame), 4 for the lower sample rates. */
int l2_table_of(int bri, int mode)
{
    return S.stream_id == 1 ? lookqt[mode][S.stream_sri][bri] : 4;
}

/* Sets up allocation table t for one channel or two; nothing to do when it is already set up. */
void l2_select(int t, int two_channels)
{
    int key = 2 * t + two_channels;
    if (key == S.l2_table) {
        return;
    }
    S.l2_table = key;
    for (int i = 0; i < 4; i++) {
        for (int c = 0; c < 16; c++) {
            bat[i][c] = look_bat[t][i][c];
        }
        nbatL2[i] = look_nbat[t][i];
    }
    S.alloc_entries = nbatL2[0] + nbatL2[1] + nbatL2[2] + nbatL2[3];
    S.decode_limit = subband_limit(sr_table[S.stream_id][S.stream_sri], S.alloc_entries);
    if (two_channels) {
        for (int i = 0; i < 4; i++) {
            nbatL2[i] *= 2;
        }
        S.alloc_entries *= 2;
        S.decode_limit *= 2;
    }
}

void unpack_baL2(Bits& b)
{
    S.skip_bits = 0;
    int remaining = S.stereo_entries;
    int k = 0;
    for (int i = 0; i < 4; i++) {
        for (int handled = 0; handled < nbatL2[i]; handled++, k++) {
            int q = bat[i][bits_get(b, nbit[i])];
            samp_dispatch[k] = q;
            ballo[k] = q;
            if (k >= S.decode_limit) {
                S.skip_bits += bat_bit_masterL2[q];
            }
            if (--remaining < 0) { /* joint region: one code for both channels */
                ballo[k + 1] = q;
                samp_dispatch[k] = q + 18;
                samp_dispatch[k + 1] = q + 18;
                handled++;
                k++;
            }
        }
    }
    samp_dispatch[S.decode_limit] = 37;
    samp_dispatch[k] = 36;
}

/* Scale-factor selection: 2 bits for each entry with samples. Returns the scale-factor bits of
 * the entries from decode_limit on (three, two or one 6-bit factor by selection), which follow
 * all the others and are skipped. */
int unpack_sfsL2(Bits& b)
{
    static const unsigned char sf_bits[5] = {18, 12, 6, 12, 0};
    int skip = 0;
    for (int k = 0; k < S.alloc_entries; k++) {
        const int s = ballo[k] ? bits_get(b, 2) : 4;
        sf_dispatch[k] = s;
        if (k >= S.decode_limit) {
            skip += sf_bits[s];
        }
    }
    sf_dispatch[S.alloc_entries] = 5;
    return skip;
}

/* The combined factor of entry k for part p: the class factor (m, e) times the scale factor
 * 2 x 2^(-i/3) x 32768 = 2^(16 - i/3) = sf_mantissa[i mod 3] x 2^-(14 + i/3). The mantissa
 * product (< 2^61) keeps its top 30 bits (at least 2^28.3); the shift is e - 17 + i/3, which is
 * never negative, since every class factor is below 2^14 (e >= 17), and at most 22. */
inline void combine(int p, int k, int m, int e, int i)
{
    cs_factor[p][k] = (int)(((long long)m * sf_mantissa[i % 3]) >> 31);
    cs_shift[p][k] = (unsigned char)(e - 17 + i / 3);
}

/* The scale factors of the entries below decode_limit; those of the others are skipped (their
 * samples are never formed). */
void unpack_sfL2(Bits& b, int skip)
{
    const int limit = S.decode_limit < S.alloc_entries ? S.decode_limit : S.alloc_entries;
    for (int k = 0; k < limit; k++) {
        const int q = ballo[k];
        const int m = class_factor[q], e = class_exponent[q];
        switch (sf_dispatch[k]) {
        case 0: {
            int x = bits_get(b, 6), y = bits_get(b, 6), z = bits_get(b, 6);
            combine(0, k, m, e, x);
            combine(1, k, m, e, y);
            combine(2, k, m, e, z);
            break;
        }
        case 1: {
            int x = bits_get(b, 6), y = bits_get(b, 6);
            combine(0, k, m, e, x);
            combine(1, k, m, e, x);
            combine(2, k, m, e, y);
            break;
        }
        case 2: {
            int x = bits_get(b, 6);
            combine(0, k, m, e, x);
            combine(1, k, m, e, x);
            combine(2, k, m, e, x);
            break;
        }
        case 3: {
            int x = bits_get(b, 6), y = bits_get(b, 6);
            combine(0, k, m, e, x);
            combine(1, k, m, e, y);
            combine(2, k, m, e, y);
            break;
        }
        default: /* 4: no samples */
            break;
        }
    }
    bits_skip(b, skip);
}

/* One dequantised sample: the value normalised to about 2^30 by shift, the multiply-high by the
 * combined factor, the arithmetic shift to the sample format. Its magnitude is below
 * 4/3 x 65536 x 2^L12_FRACTION for every code (the value is at most 2^bits / (2^bits - 1) steps
 * of 2 / steps, times the largest scale factor 2^16). */
__attribute__((always_inline)) inline int dequant_l12(int v, int shift, int m, int sh)
{
    const int x = (int)((unsigned)v << shift);
    return (int)(((long long)x * m) >> 32) >> sh;
}

/* Bits of one value of a Layer II class read as three codes (3: 3 bits, 5: 4 bits, 6-17: q - 1
 * bits); the grouped classes 1, 2 and 4 read one code of 5, 7 and 10 bits instead. */
const unsigned char value_bits[18] = {0, 5, 7, 3, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

/* The three sample values of one granule of quantisation class q (1..17). */
__attribute__((always_inline)) inline void granule_values(Bits& b, int q, int v[3])
{
    switch (q) {
    case 1: {
        const signed char* g = group3_table[bits_get(b, 5)];
        v[0] = g[0], v[1] = g[1], v[2] = g[2];
        break;
    }
    case 2: {
        const signed char* g = group5_table[bits_get(b, 7)];
        v[0] = g[0], v[1] = g[1], v[2] = g[2];
        break;
    }
    case 4: {
        const short* g = group9_table[bits_get(b, 10)];
        v[0] = g[0], v[1] = g[1], v[2] = g[2];
        break;
    }
    default: { /* value = code - (2^(n-1) - 1) */
        const int n = value_bits[q];
        const int offset = (1 << (n - 1)) - 1;
        bits_fill(b);
        v[0] = bits_take(b, n) - offset;
        if (n > 12) { /* two codes need more than 25 bits */
            bits_fill(b);
        }
        v[1] = bits_take(b, n) - offset;
        if (n > 8) { /* three codes need more than 25 bits */
            bits_fill(b);
        }
        v[2] = bits_take(b, n) - offset;
        break;
    }
    }
}

void unpack_sampL2(Bits& b)
{
    l12_word* const rows = (l12_word*)sample;
    for (int p = 0; p < 3; p++) {
        const int* f = cs_factor[p];
        const unsigned char* sh = cs_shift[p];
        for (int g = 4 * p; g < 4 * p + 4; g++) {
            l12_word* row = rows + 64 * 3 * g;
            int k = 0;
            for (;;) {
                int code = samp_dispatch[k];
                int v[3];
                if (code == 0) {
                    row[k] = row[64 + k] = row[128 + k] = 0;
                    k++;
                } else if (code < 18) {
                    granule_values(b, code, v);
                    const int shift = class_shift[code];
#pragma GCC unroll 3
                    for (int s = 0; s < 3; s++) {
                        row[64 * s + k] = dequant_l12(v[s], shift, f[k], sh[k]);
                    }
                    k++;
                } else if (code == 18) {
                    row[k] = row[64 + k] = row[128 + k] = 0;
                    row[k + 1] = row[64 + k + 1] = row[128 + k + 1] = 0;
                    k += 2;
                } else if (code < 36) {
                    granule_values(b, code - 18, v);
                    const int shift = class_shift[code - 18];
#pragma GCC unroll 3
                    for (int s = 0; s < 3; s++) {
                        row[64 * s + k] = dequant_l12(v[s], shift, f[k], sh[k]);
                        row[64 * s + k + 1] = dequant_l12(v[s], shift, f[k + 1], sh[k + 1]);
                    }
                    k += 2;
                } else {
                    if (code == 37) {
                        bits_skip(b, S.skip_bits);
                    }
                    break;
                }
            }
        }
    }
}

/* ---- Layer I ---- */

/* Allocation entries and decoding limit for one channel or two. */
void l1_channels(int two_channels)
{
    l1_entries = two_channels ? 64 : 32;
    S.decode_limit = subband_limit(sr_table[S.stream_id][S.stream_sri], 32) * (two_channels ? 2 : 1);
}

/* Returns the scale-factor bits of the entries from decode_limit on (6 for each with samples). */
int unpack_baL1(Bits& b)
{
    S.skip_bits = 0;
    int sf_skip = 0;
    int remaining = S.stereo_entries;
    int k = 0;
    while (k < l1_entries) {
        int n = bits_get(b, 4);
        /* Code 15 is forbidden; taken as "no samples" so that its dispatch code can never be
         * mistaken for a joint pair or the end of a slot. */
        if (n == 15) {
            n = 0;
        }
        samp_dispatch[k] = n;
        ballo[k] = n;
        const int sf = n ? 6 : 0;
        if (k >= S.decode_limit) {
            S.skip_bits += bat_bit_masterL1[n];
            sf_skip += sf;
        }
        if (--remaining < 0) {
            ballo[k + 1] = n;
            samp_dispatch[k] = n + 15;
            samp_dispatch[k + 1] = n + 15;
            k++;
            if (k >= S.decode_limit) {
                sf_skip += sf; /* each channel has its scale factor */
            }
        }
        k++;
    }
    samp_dispatch[S.decode_limit] = 31;
    samp_dispatch[k] = 30;
    return sf_skip;
}

/* The scale factors of the entries below decode_limit; the others' are skipped. */
void unpack_sfL1(Bits& b, int skip)
{
    const int limit = S.decode_limit < l1_entries ? S.decode_limit : l1_entries;
    for (int k = 0; k < limit; k++) {
        const int n = ballo[k];
        if (n) {
            combine(0, k, l1_class_factor[n], l1_class_exponent[n], bits_get(b, 6));
        }
    }
    bits_skip(b, skip);
}

void unpack_sampL1(Bits& b)
{
    const int* f = cs_factor[0];
    const unsigned char* sh = cs_shift[0];
    l12_word* const rows = (l12_word*)sample;
    for (int t = 0; t < 12; t++) {
        l12_word* row = rows + 64 * t;
        int k = 0;
        for (;;) {
            int code = samp_dispatch[k];
            if (code == 0) {
                row[k++] = 0;
            } else if (code < 15) {
                int v = bits_get(b, code + 1) - ((1 << code) - 1);
                row[k] = dequant_l12(v, l1_class_shift[code], f[k], sh[k]);
                k++;
            } else if (code == 15) {
                row[k] = row[k + 1] = 0;
                k += 2;
            } else if (code < 30) {
                int n = code - 15;
                int v = bits_get(b, n + 1) - ((1 << n) - 1);
                row[k] = dequant_l12(v, l1_class_shift[n], f[k], sh[k]);
                row[k + 1] = dequant_l12(v, l1_class_shift[n], f[k + 1], sh[k + 1]);
                k += 2;
            } else {
                if (code == 31) {
                    bits_skip(b, S.skip_bits);
                }
                break;
            }
        }
    }
}

} /* namespace */

extern "C" {

int audio_decode_init(frame_header* h, int framebytes_arg)
{
    if (first_init) {
        table_init();
        first_init = 0;
    }
    int layer = (h->layer_code >= 1 && h->layer_code <= 3) ? 3 - h->layer_code : 0;
    sbt = sbt_table[h->mode != 3][layer];
    decode_routine = decode_routine_table[layer];
    decode_init_routine = decode_init_routine_table[layer];
    return decode_init_routine(h, framebytes_arg);
}

void audio_decode_info(decoder_info* info)
{
    *info = decinfo;
}

decode_result audio_decode(unsigned char* bs, short* pcm)
{
    return decode_routine(bs, pcm);
}

int L1audio_decode_init(frame_header* h, int framebytes_arg)
{
    if (l1_first_init) {
        /* Code n: n + 1 bits, values -(2^n - 1)..2^n, 2^(n + 1) - 1 steps. */
        for (int n = 1; n < 16; n++) {
            class_factor_of((double)((1 << (n + 1)) - 1), n + 1, &l1_class_factor[n], &l1_class_exponent[n],
                            &l1_class_shift[n]);
        }
        l1_first_init = 0;
    }
    S.frame_bytes = framebytes_arg;
    S.free_bytes = framebytes_arg;
    /* Only Layer I headers; the reserved sample rate and a frame of no length are refused as in
     * Layer II, since nothing sensible can be decoded from them. */
    if (h->layer_code != 3 || h->samplerate_index < 0 || h->samplerate_index > 2 || framebytes_arg <= 0) {
        return 0;
    }
    S.stream_id = h->id & 1;
    S.stream_sri = h->samplerate_index;
    S.mode = h->mode;
    l1_channels(h->mode != 3);
    int sr = sr_table[S.stream_id][S.stream_sri];
    decinfo = {1, 192, sr >> 2, 16, framebytes_arg, 0};
    S.frame_out_bytes = 192;
    for (int i = 0; i < 768; i++) {
        sample[i] = 0.0f;
    }
    sbt_init();
    return 1;
}

decode_result L1audio_decode(unsigned char* bs, short* pcm)
{
    int bri, mode;
    Bits bits;
    if (!frame_preamble(bits, bs, 4, &bri, &mode)) {
        return {0, 0};
    }
    if ((mode == 3) != (S.mode == 3)) {
        /* one channel after two or two after one: this frame's entries and synthesis */
        l1_channels(mode != 3);
        sbt = sbt_table[mode != 3][0];
        for (int i = 0; i < 768; i++) {
            sample[i] = 0.0f; /* entries from the new limit on stay 0 */
        }
    }
    S.mode = mode;
    unpack_sfL1(bits, unpack_baL1(bits));
    unpack_sampL1(bits);
    sbt(sample, pcm, 12);
    return {S.frame_bytes + S.pad_bytes, S.frame_out_bytes};
}

int L2audio_decode_init(frame_header* h, int framebytes_arg)
{
    if (h->layer_code != 2 || h->samplerate_index < 0 || h->samplerate_index > 2 || framebytes_arg <= 0 ||
        h->bitrate_index < 0 || h->bitrate_index > 14 || h->mode < 0 || h->mode > 3) {
        return 0;
    }
    S.frame_bytes = framebytes_arg;
    S.free_bytes = framebytes_arg;
    S.stream_id = h->id & 1;
    S.stream_sri = h->samplerate_index;
    int t = l2_table_of(h->bitrate_index, h->mode);
    if (t < 0) {
        return 0;
    }
    S.mode = h->mode;
    S.l2_table = -1;
    l2_select(t, h->mode != 3);
    int sr = sr_table[S.stream_id][S.stream_sri];
    decinfo = {1, 576, sr >> 2, 16, framebytes_arg, 0};
    S.frame_out_bytes = 576;
    for (int i = 0; i < 2304; i++) {
        sample[i] = 0.0f;
    }
    sbt_init();
    return 1;
}

decode_result L2audio_decode(unsigned char* bs, short* pcm)
{
    int bri, mode;
    Bits bits;
    if (!frame_preamble(bits, bs, 1, &bri, &mode)) {
        return {0, 0};
    }
    /* The allocation table follows the frame's bit rate per channel and its channel count. */
    int t = l2_table_of(bri, mode);
    if (t < 0) {
        return {0, 0};
    }
    l2_select(t, mode != 3);
    if ((mode == 3) != (S.mode == 3)) {
        sbt = sbt_table[mode != 3][1];
        for (int i = 0; i < 2304; i++) {
            sample[i] = 0.0f; /* entries from the new limit on stay 0 */
        }
    }
    S.mode = mode;
    unpack_baL2(bits);
    unpack_sfL2(bits, unpack_sfsL2(bits));
    unpack_sampL2(bits);
    sbt(sample, pcm, 36);
    return {S.frame_bytes + S.pad_bytes, S.frame_out_bytes};
}

} /* extern "C" */
