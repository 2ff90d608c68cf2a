/* Layer III frame level: the shared bit reader, side information, the main-data reservoir,
 * the per-stream and per-frame state, and the transform stages that feed the synthesis.
 * Module code of the player's MPEG audio decoder; C linkage for every exported name. */
#ifndef PLAYER_DECODER_CUPL3_H
#define PLAYER_DECODER_CUPL3_H

#include "player/decoder/mp3dec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bit reader --------------------------------------------------------------------------
 * Bits are taken most significant first from each byte. bit_buffer holds the bit_count unread
 * bits right-aligned, all higher bits 0; a refill loads whole bytes until more than 24 bits
 * are held, so it may load up to 4 bytes beyond the last bit it hands out. */
typedef struct {
    unsigned int bit_buffer;
    int bit_count;
    unsigned char* byte_ptr;
    unsigned char* start_ptr;
    unsigned char* end_ptr; /* the current granule's data ends before this byte (+ 4 bytes) */
} bit_reader;

extern bit_reader bitdat;

/* Starts reading at byte p. */
static inline void bitget_init(unsigned char* p) {
    bitdat.byte_ptr = bitdat.start_ptr = p;
    bitdat.bit_count = 0;
    bitdat.bit_buffer = 0;
}
int bitget(int n);
int bitget_1bit(void);
int bitget_bits_used(void);

#ifdef __cplusplus
} /* extern "C" */

/* bitget on a copy of the shared reader held in locals, so that the stores of the fields read
 * cannot make the compiler reload it: the same refill rule and the same bits; put back into
 * bitdat by done(). get takes 1..24 bits; get<true> 0..24 (0 bits give 0). */
struct local_bits {
    unsigned int buffer = bitdat.bit_buffer;
    int count = bitdat.bit_count;
    unsigned char* p = bitdat.byte_ptr;
    template <bool may_be_none = false>
    int get(int n) {
        if (may_be_none && n <= 0) return 0;
        if (count < n && count <= 24) {
            while (count <= 24) {
                buffer = (buffer << 8) | *p++;
                count += 8;
            }
        }
        count -= n; /* n <= 25 and count >= n: the shift below is below 32 */
        const unsigned int v = buffer >> count;
        buffer -= v << count;
        return (int)v;
    }
    void done() const {
        bitdat.bit_buffer = buffer;
        bitdat.bit_count = count;
        bitdat.byte_ptr = p;
    }
};

extern "C" {
#endif

/* ---- Side information -------------------------------------------------------------------- */
typedef struct {
    int part2_3_length;
    int big_values;
    int global_gain; /* as read + gain_adjust, minus 2 more with mid/side stereo */
    int scalefac_compress;
    int window_switching_flag;
    int block_type; /* 0 normal, 1 start, 2 short, 3 stop */
    int mixed_block_flag;
    int table_select[3];
    int subblock_gain[3];
    int region0_count;
    int region1_count;
    int preflag;
    int scalefac_scale;
    int count1table_select;
} granule_info;

typedef struct {
    int mode;
    int mode_extension;
    int main_data_begin;
    int private_bits;
    int scfsi[2];
    granule_info granules[2][2]; /* [granule][channel] */
} side_info_record;

extern side_info_record side_info;

int unpack_side_MPEG1(void);
int unpack_side_MPEG2(int igr);

/* ---- Scale factors (read by upsf, used by l3dq and msis) ---------------------------------- */
typedef struct {
    int long_sf[23];
    int short_sf[3][13];
} scale_factors;

extern scale_factors sf[2][2]; /* [granule][channel] */

/* ---- Dequantisation results per granule and channel (written by l3dq) ---------------------
 * last_band and last_short_band: the last band holding a nonzero value among the dequantised
 * lines (0, or first_short_band, when there is none). For the right channel of an intensity-
 * stereo granule the stereo stage replaces them by the last bands among all the lines the
 * encoder coded, -1 when there is none; intensity coding starts above them. */
typedef struct {
    int block_class; /* 0 long, 1 short or mixed */
    int last_band;
    int first_short_band;
    int long_bands;
    int last_short_band[3];
} band_info_record;

/* ---- Main-data reservoir ------------------------------------------------------------------
 * 8192 bytes of main data, oldest first, and a slack behind them. Frames append at most up to
 * byte 8192 and a granule's data starts at most at byte 6692 + 4 x 4095 / 8 < 8740, from which
 * the readers stop within a few dozen bytes of the granule's end (the Huffman readers test
 * end_ptr after every pair, the scale factors take at most 25 bytes); the slack keeps every
 * such read inside the array whatever the stream says, free format included. */
#define L3_RESERVOIR_BYTES 8192
#define L3_RESERVOIR_SLACK 1024
extern unsigned char buf[L3_RESERVOIR_BYTES + L3_RESERVOIR_SLACK];
extern int reservoir_fill;
extern int main_start;
extern int main_bit_pos;

/* ---- Per-stream and per-frame state ------------------------------------------------------- */
extern int mpeg_id;
extern int sr_index;
extern int padding_bit;
extern int frame_bytes;
extern int frame_in_bytes;
extern int crc_bytes;
extern int channel_count;
extern int ms_mode;
extern int is_mode;
extern int mpeg25_flag;

extern int band_limit;
extern int long_limit;
extern int short_limit;
extern int nsb_limit;
extern int band_limit_nsb;
extern int gain_adjust;
extern int mixed_long_bands;
extern int frame_out_samples;
extern int frame_out_bytes;
extern int granule_out_bytes;
extern int line_count[2][2];
extern band_info_record band_info[2][2];
extern int is_info[7];
extern int granule_toggle;

/* Line after long band k ([0][k]) and after short band k in the window-interleaved layout
 * ([1][k]); widths of the long bands ([0][k]) and of the short bands per window ([1][k]). */
extern int sfBandIndex[2][22];
extern int nBand[2][22];
/* Band boundaries: [version][sample-rate index], 23 long (L) then 14 short (S) boundaries. */
extern const int sfBandIndexTable[3][3][37];

/* The transform output: 18 time slots of 32 subbands, Q24.8 (fixed_t.h). */
extern int yout[576];

typedef void (*XFORM_FUNCTION)(short* pcm, int igr);
typedef decode_result (*FRAME_FUNCTION)(unsigned char* bs, short* pcm);
extern XFORM_FUNCTION xform_routine;
extern FRAME_FUNCTION frame_routine;
extern const XFORM_FUNCTION xform_table[2];

void Xform_mono(short* pcm, int igr);
void Xform_stereo(short* pcm, int igr);
decode_result L3audio_decode_MPEG1(unsigned char* bs, short* pcm);
decode_result L3audio_decode_MPEG2(unsigned char* bs, short* pcm);
void unpack_main(short* pcm, int igr);

/* Layer III views of the shared sample buffer: [channel][granule][576] 32-bit words, integers
 * after Huffman decoding, Q24.8 ints (fixed_t.h) from the dequantisation on. */
static inline float* l3_slot(int ch, int gr) { return sample + 1152 * ch + 576 * gr; }
static inline int* l3_slot_int(int ch, int gr) { return (int*)(void*)l3_slot(ch, gr); }

#ifdef __cplusplus
}
#endif

#endif
