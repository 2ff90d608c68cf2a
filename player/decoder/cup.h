/* The decoder front end and Layers I and II: the dispatch on the layer, the constant tables of
 * both layers, their bit reader and frame state, and the subband sample buffer's row layout.
 *
 * Layers I and II fill `sample` as rows of 64 words, one row per time slot: entry
 * k = subband x channels + channel of a row is the dequantised sample of allocation entry k (Layer
 * I rows 0-11, Layer II rows 0-35, granule g and sample s to row 3g + s). Only the entries below
 * decode_limit (the lowest 8 subbands) are computed; the scale factors and sample bits above are
 * skipped.
 *
 * Each frame is decoded from its own header: its bit rate gives its length (the length given to
 * the initialisation in a free-format stream), its mode the channel count, the joint-stereo bound,
 * the Layer II allocation table and the synthesis routine. The id and the sample rate stay the
 * first header's. A frame whose bit rate is forbidden, or whose bit rate and mode select no Layer
 * II table, is refused like one without a sync.
 *
 * Fixed point: a Layer I/II subband sample is a signed 32-bit int holding value x 2^L12_FRACTION
 * in units of 16-bit PCM (32768 = full scale), stored in the words of `sample` (the float array
 * that Layer III uses for its own values). Every code of every class dequantises to less than
 * 4/3 x 65536 in value (the largest scale factor, 2.0, is 65536 here), below 2^27.5 as an int, so
 * the synthesis, whose transform grows a value at most eightfold, cannot overflow 2^31.
 *
 * Reading bounds: for a Layer I or II frame at bs, audio_decode reads only the bytes
 * bs[0 .. frame length + padding + L12_READ_SLACK - 1] (the frame's own length as above, padding
 * 4 bytes in Layer I and 1 in Layer II); never more than L12_MAX_FRAME_BYTES + padding + slack,
 * or the initialisation's length when that is longer. The caller guarantees that those bytes are
 * addressable; a damaged frame whose allocations would need more bits than that gets zero bits
 * from the end of that window on and never reads further. */
#ifndef PLAYER_DECODER_CUP_H
#define PLAYER_DECODER_CUP_H

#include "player/decoder/mp3dec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* L12_MAX_FRAME_BYTES: the longest table-rate frame (Layer II, 384 kbit/s at 32 kHz). */
enum { L12_READ_SLACK = 4, L12_MAX_FRAME_BYTES = 1728 };
enum { L12_FRACTION = 11 }; /* fraction bits of a Layer I/II subband sample */

/* A word of `sample` read or written as a Layer I/II fixed-point sample. */
typedef int l12_word __attribute__((may_alias));

typedef int (*DECODE_INIT_FUNCTION)(frame_header* h, int framebytes_arg);
typedef decode_result (*DECODE_FUNCTION)(unsigned char* bs, short* pcm);

extern DECODE_FUNCTION decode_routine_table[3];           /* by 3 - layer code */
extern DECODE_INIT_FUNCTION decode_init_routine_table[3]; /* by 3 - layer code */
extern DECODE_FUNCTION decode_routine;
extern DECODE_INIT_FUNCTION decode_init_routine;
extern int first_init;

/* Tables built once by the first audio_decode_init. */
extern const int steps[18];       /* quantisation steps per Layer II class (0: no samples) */
/* Dequantisation of Layer II class c, whose values need b = 31 - class_shift[c] bits (at most
 * 2^(b - 1) in magnitude): the value is shifted left by class_shift[c] (to at most 2^30), and
 * class_factor[c] x 2^-class_exponent[c] = 2 / steps[c] x 2^(b + 1 + L12_FRACTION), with
 * class_factor in [2^30, 2^31), makes up for the shift and the multiply-high's 2^-32. */
extern int class_factor[18];
extern int class_exponent[18];
extern unsigned char class_shift[18];
/* Scale factor i, 2 x 2^(-i/3) x 32768 = sf_mantissa[i mod 3] x 2^-(14 + i/3):
 * sf_mantissa[r] = 2^(30 - r/3), rounded. */
extern int sf_mantissa[3];
extern signed char group3_table[32][3];  /* base-3 digits of the row, least significant first, - 1 */
extern signed char group5_table[128][3]; /* base-5 digits - 2 */
extern short group9_table[1024][3];      /* base-9 digits - 4 */

/* Frame state of Layers I and II (one set shared by both). */
typedef struct {
    int frame_bytes;      /* the current frame's length without padding */
    int free_bytes;       /* the length given to the initialisation: that of free-format frames */
    int stream_id;        /* id and sample-rate index of the first header */
    int stream_sri;
    int mode;             /* the current frame's mode (-1 before the first frame) */
    int l2_table;         /* Layer II: the allocation table set up (-1: none yet) */
    int frame_out_bytes;  /* PCM bytes per frame: 192 (Layer I), 576 (Layer II) */
    int pad_bytes;        /* padding of the current frame: 1 (Layer II) or 4 (Layer I) x the bit */
    int stereo_entries;   /* entries coded per channel before the joint region */
    int alloc_entries;    /* Layer II: allocation entries per frame */
    int decode_limit;     /* entries that are dequantised (8 subbands x channels) */
    int skip_bits;        /* sample bits per slot or granule of the entries from decode_limit on */
} l12_frame_state;
extern l12_frame_state l12_state;

extern const int look_joint[16];  /* mode x 4 + mode extension: entries before the joint region */

/* Per-frame unpacking state shared in name and layout by both layers. A sample of entry k in
 * part p is ((v << shift of its class) x cs_factor[p][k]) >> (32 + cs_shift[p][k]) (set for the
 * entries below decode_limit only). */
extern int ballo[64];
extern int samp_dispatch[66];
extern int sf_dispatch[66];
extern int cs_factor[3][64];
extern unsigned char cs_shift[3][64];

/* Layer II. */
extern const signed char lookqt[4][3][16];
extern const unsigned char look_nbat[5][4];
extern const int nbit[4];
extern const unsigned char look_bat[5][4][16];
extern const int bat_bit_masterL2[18];
extern int bat[4][16];
extern int nbatL2[4];

/* Layer I. */
extern const int bat_bit_masterL1[16];
extern int l1_class_factor[16];      /* as class_factor, for allocation code n: 2^(n+1) - 1 steps */
extern int l1_class_exponent[16];
extern unsigned char l1_class_shift[16];
extern int l1_first_init;
extern int l1_entries;

#ifdef __cplusplus
}
#endif

#endif
