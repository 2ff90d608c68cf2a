/* Layer III frame level: the shared bit reader, both side-information parsers, the main-data
 * reservoir, granule positioning, the per-granule decoding order, the transform stages that
 * merge the channels and feed the synthesis, and the stream initialisation.
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/cupl3.h"

#include "platform/vxworks.h"
#include "player/decoder/fixed_t.h"
#include "player/decoder/hwin.h"
#include "player/decoder/l3dq.h"
#include "player/decoder/l3init.h"
#include "player/decoder/msis.h"
#include "player/decoder/uph.h"
#include "player/decoder/upsf.h"

extern "C" {

bit_reader bitdat;
side_info_record side_info;
scale_factors sf[2][2];

unsigned char buf[L3_RESERVOIR_BYTES + L3_RESERVOIR_SLACK];
int reservoir_fill;
int main_start;
int main_bit_pos;

int mpeg_id;
int sr_index;
int padding_bit;
int frame_bytes;
int frame_in_bytes;
int crc_bytes;
int channel_count;
int ms_mode;
int is_mode;
int mpeg25_flag;

int band_limit;
int long_limit;
int short_limit;
int nsb_limit;
int band_limit_nsb;
int gain_adjust;
int mixed_long_bands;
int frame_out_samples;
int frame_out_bytes;
int granule_out_bytes;
int line_count[2][2];
band_info_record band_info[2][2];
int is_info[7];
int granule_toggle;

int sfBandIndex[2][22];
int nBand[2][22];
int yout[576];

/* Scale-factor band boundaries. MPEG-1 (ISO/IEC 11172-3 Table B.8) and MPEG-2 (ISO/IEC 13818-3
 * Table B.2) rows; the MPEG-2.5 rows reuse the MPEG-2 22.05 kHz long and 16 kHz short rows, except
 * at 8000 Hz. Each row: 23 long boundaries (lines) then 14 short boundaries (lines per window). */
const int sfBandIndexTable[3][3][37] = {
    {   /* MPEG-2: 22050, 24000, 16000 Hz */
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
         0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 330, 394, 464, 540, 576,
         0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
         0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    },
    {   /* MPEG-1: 44100, 48000, 32000 Hz */
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576,
         0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576,
         0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
        {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576,
         0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    },
    {   /* MPEG-2.5: 11025, 12000, 8000 Hz */
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
         0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
        {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
         0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
        {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576,
         0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
    },
};

const XFORM_FUNCTION xform_table[2] = {Xform_mono, Xform_stereo};
XFORM_FUNCTION xform_routine = Xform_mono;
FRAME_FUNCTION frame_routine = L3audio_decode_MPEG1;

/* ---- Bit reader ----------------------------------------------------------------------------- */

static inline void refill(int n) {
    if (bitdat.bit_count < n && bitdat.bit_count <= 24) {
        while (bitdat.bit_count <= 24) {
            bitdat.bit_buffer = (bitdat.bit_buffer << 8) | *bitdat.byte_ptr++;
            bitdat.bit_count += 8;
        }
    }
}

int bitget(int n) {
    if (n <= 0) return 0;
    refill(n);
    bitdat.bit_count -= n;
    const unsigned int v = bitdat.bit_count >= 32 ? 0u : bitdat.bit_buffer >> bitdat.bit_count;
    if (bitdat.bit_count < 32) bitdat.bit_buffer -= v << bitdat.bit_count;
    return (int)v;
}

int bitget_1bit(void) {
    if (bitdat.bit_count <= 0) {
        while (bitdat.bit_count <= 24) {
            bitdat.bit_buffer = (bitdat.bit_buffer << 8) | *bitdat.byte_ptr++;
            bitdat.bit_count += 8;
        }
    }
    bitdat.bit_count--;
    const unsigned int v = bitdat.bit_buffer >> bitdat.bit_count;
    bitdat.bit_buffer -= v << bitdat.bit_count;
    return (int)v;
}

int bitget_bits_used(void) {
    return (int)(bitdat.byte_ptr - bitdat.start_ptr) * 8 - bitdat.bit_count;
}

/* ---- Side information ----------------------------------------------------------------------- */


/* The header fields after the sync word, common to both parsers. */
static void unpack_header_rest(local_bits& reader) {
    local_bits r = reader; /* a local whose address is not taken: held in registers */
    mpeg_id = r.get(1);
    r.get(2); /* layer code */
    const int protection = r.get(1);
    const int br_index = r.get(4);
    sr_index = r.get(2);
    padding_bit = r.get(1);
    r.get(1); /* private bit */
    side_info.mode = r.get(2);
    side_info.mode_extension = r.get(2);
    if (side_info.mode != 1) side_info.mode_extension = 0;
    /* A stream may change between one channel and two: the two-channel gain (each channel at
     * half, mixed into one) and the transform stage follow each frame's mode. */
    gain_adjust = side_info.mode != 3 ? -4 : 0;
    xform_routine = xform_table[side_info.mode == 3 ? 0 : 1];
    crc_bytes = 0;
    ms_mode = side_info.mode_extension >> 1;
    is_mode = side_info.mode_extension & 1;
    if (protection) {
        r.get(4);
    } else {
        r.get(20);
        crc_bytes = 2;
    }
    if (br_index > 0) {
        /* 2880 = 144 x 20: the sr20 table holds the rate / 50; MPEG-2 frames hold half as
         * many samples; MPEG-2.5 rates are half the row-0 rates. */
        const int f = mpeg_id ? 2880 : (mpeg25_flag ? 2880 : 1440);
        frame_bytes = mp_br_tableL3[mpeg_id][br_index] * f / mp_sr20_table[mpeg_id][sr_index];
    }
    reader = r;
}

static void unpack_granule_info(local_bits& reader, granule_info* gi, int mpeg1) {
    local_bits r = reader;
    gi->part2_3_length = r.get(12);
    gi->big_values = r.get(9);
    gi->global_gain = r.get(8) + gain_adjust;
    if (ms_mode) gi->global_gain -= 2;
    gi->scalefac_compress = r.get(mpeg1 ? 4 : 9);
    gi->window_switching_flag = r.get(1);
    if (gi->window_switching_flag) {
        gi->block_type = r.get(2);
        gi->mixed_block_flag = r.get(1);
        gi->table_select[0] = r.get(5);
        gi->table_select[1] = r.get(5);
        gi->subblock_gain[0] = r.get(3);
        gi->subblock_gain[1] = r.get(3);
        gi->subblock_gain[2] = r.get(3);
        if (mpeg1 || gi->block_type != 2) {
            gi->region0_count = 7;
            gi->region1_count = 13;
        } else {
            gi->region0_count = 5;
            gi->region1_count = 15;
        }
    } else {
        gi->block_type = 0;
        gi->mixed_block_flag = 0;
        gi->table_select[0] = r.get(5);
        gi->table_select[1] = r.get(5);
        gi->table_select[2] = r.get(5);
        gi->region0_count = r.get(4);
        gi->region1_count = r.get(3);
    }
    gi->preflag = mpeg1 ? r.get(1) : 0;
    gi->scalefac_scale = r.get(1);
    gi->count1table_select = r.get(1);
    reader = r;
}

int unpack_side_MPEG1(void) {
    local_bits r;
    unpack_header_rest(r);
    side_info.main_data_begin = r.get(9);
    int side_bytes;
    if (side_info.mode == 3) {
        side_info.private_bits = r.get(5);
        channel_count = 1;
        side_bytes = 21;
    } else {
        side_info.private_bits = r.get(3);
        channel_count = 2;
        side_bytes = 36;
    }
    for (int ch = 0; ch < channel_count; ch++) side_info.scfsi[ch] = r.get(4);
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < channel_count; ch++) unpack_granule_info(r, &side_info.granules[gr][ch], 1);
    r.done();
    return side_bytes;
}

int unpack_side_MPEG2(int igr) {
    local_bits r;
    unpack_header_rest(r);
    side_info.main_data_begin = r.get(8);
    int side_bytes;
    if (side_info.mode == 3) {
        side_info.private_bits = r.get(1);
        channel_count = 1;
        side_bytes = 13;
    } else {
        side_info.private_bits = r.get(2);
        channel_count = 2;
        side_bytes = 21;
    }
    side_info.scfsi[0] = side_info.scfsi[1] = 0;
    for (int ch = 0; ch < channel_count; ch++) unpack_granule_info(r, &side_info.granules[igr & 1][ch], 0);
    r.done();
    return side_bytes;
}

/* ---- Reservoir ------------------------------------------------------------------------------ */

/* Appends this frame's main data; s is the byte count of header and side information. Returns 0
 * when the frame is refused (negative size, or more than the free space). */
static int reservoir_update(unsigned char* bs, int s) {
    frame_in_bytes = frame_bytes + padding_bit;
    main_start = reservoir_fill - side_info.main_data_begin;
    if (reservoir_fill > 6692) {
        /* main_data_begin (at most 511) is below 6692, so main_start is not negative here */
        memmove(buf, buf + main_start, (size_t)side_info.main_data_begin);
        main_start = 0;
        reservoir_fill = side_info.main_data_begin;
    }
    const int n = frame_in_bytes - s - crc_bytes;
    if (n < 0 || n > L3_RESERVOIR_BYTES - reservoir_fill) return 0;
    memcpy(buf + reservoir_fill, bs + s + crc_bytes, (size_t)n);
    reservoir_fill += n;
    return 1;
}

/* Points the reader at the next granule/channel block; returns the bits skipped to reach it. */
static int position_granule(const granule_info* gi) {
    bitget_init(buf + (main_bit_pos >> 3));
    const int k = main_bit_pos & 7;
    bitget(k);
    main_bit_pos += gi->part2_3_length;
    bitdat.end_ptr = buf + ((main_bit_pos + 39) >> 3);
    return k;
}

/* ---- Spectral decoding of one block --------------------------------------------------------- */

/* Where the right channel of an intensity-stereo granule ends: its last long band holding a
 * nonzero value (long blocks), or per window its last such short band (short and mixed blocks;
 * a mixed block's count starts at its first short band, 3), found among all the lines the
 * encoder coded, not only those the output needs; -1 when there is none. The stereo stage
 * starts intensity coding above it. */
struct right_end {
    int long_band;
    int short_band[3];
};
static right_end is_right_end;

/* Start line of band k in the long layout ([0]) or the three-window layout ([1]). */
static inline int band_start(int layout, int k) { return k > 0 ? sfBandIndex[layout][k - 1] : 0; }

static void find_right_end(const int* x, const granule_info* gi, int count) {
    if (gi->block_type != 2) {
        int i = count < 576 ? count : 576;
        while (i > 0 && x[i - 1] == 0) i--;
        int band = -1;
        if (i > 0) {
            band = 0;
            while (band < 21 && sfBandIndex[0][band] < i) band++;
        }
        is_right_end.long_band = band;
        return;
    }
    /* short bands in stream order: band j holds window 0's n lines, then window 1's, window 2's */
    for (int w = 0; w < 3; w++) {
        int last = gi->mixed_block_flag ? 3 : -1;
        for (int j = 12; j > last; j--) {
            const int n = nBand[1][j];
            const int at = band_start(1, j) + w * n;
            int nonzero = 0;
            for (int l = 0; l < n && at + l < 576; l++) nonzero |= x[at + l];
            if (nonzero) {
                last = j;
                break;
            }
        }
        is_right_end.short_band[w] = last;
    }
}

/* The lines a block's later stages may read beyond its count, so that the decoder clears no
 * more than those: the long dequantisation takes whole bands, and the band that holds the last
 * kept line ends at most 16 lines above it in every band table (MPEG-2 22.05 and 16 kHz: 140 to
 * 168), the host's vectors up to 7 more; the alias reduction's butterflies reach 14 lines above
 * the count (the boundaries below count + 7, 8 lines above each); the stereo stage and the
 * channels' sum read to the larger of the two channels' counts, whose limits (long_limit,
 * short_limit) lie within 22 lines of each other; the filter bank no line past the kept
 * subbands. So 56 lines above the limit are enough. */
constexpr int kLinesReadAbove = 56;

static void decode_spectrum(int gr, int ch, int skipped) {
    granule_info* gi = &side_info.granules[gr][ch];
    int* x = l3_slot_int(ch, gr);
    /* Only the lines the output needs are decoded (long blocks: the kept subbands' lines and the
     * 8 above them that the alias reduction of the top kept subband combines with its own; short
     * blocks: to the end of the short band that holds the top kept line), except for the right
     * channel of an intensity-stereo frame: where its coded lines end decides where intensity
     * coding starts, so it is decoded to its end and cut back to the same lines afterwards. */
    const int keep = gi->block_type == 2 ? short_limit : long_limit; /* lines kept */
    const int whole = is_mode && ch == 1;
    const int limit = whole ? 576 : keep;
    int nbig = 2 * gi->big_values;
    if (nbig > limit) nbig = limit;
    /* region ends: a region count that points past the last long band means "the end of the
     * spectrum" (line 576), which nbig then limits */
    int b1 = gi->region0_count;
    int b2 = gi->region0_count + gi->region1_count + 1;
    if (b1 > 21) b1 = 21;
    if (b2 > 21) b2 = 21;
    int r1 = sfBandIndex[0][b1];
    int r2 = sfBandIndex[0][b2];
    if (r1 > nbig) r1 = nbig;
    if (r2 > nbig) r2 = nbig;
    unpack_huff(x, r1, gi->table_select[0]);
    unpack_huff(x + r1, r2 - r1, gi->table_select[1]);
    unpack_huff(x + r2, nbig - r2, gi->table_select[2]);
    const int bits = gi->part2_3_length - (bitget_bits_used() - skipped);
    int count = nbig + unpack_huff_quad(x + nbig, limit - nbig, bits, gi->count1table_select);
    if (count < 0) count = 0;
    if (count > 576) count = 576;
    /* lines past the count hold what the slot held before: cleared up to the last line a later
     * stage reads, all 576 of them where the whole spectrum is looked at */
    const int top = limit + kLinesReadAbove < 576 ? limit + kLinesReadAbove : 576;
    memset(x + count, 0, sizeof(int) * (size_t)(top - count)); /* the count is at most the limit */
    if (bitdat.byte_ptr > bitdat.end_ptr) memset(x, 0, sizeof(int) * 576);
    if (whole) {
        find_right_end(x, gi, count);
        if (count > keep) {
            memset(x + keep, 0, sizeof(int) * (size_t)(576 - keep));
            count = keep;
        }
    }
    line_count[gr][ch] = count;
}

/* ---- Granule decoding ----------------------------------------------------------------------- */

static void stereo_stage(int gr) {
    band_info_record* right = &band_info[gr][1];
    if (is_mode) {
        /* the right channel's last bands as coded, not as far as it was decoded */
        if (right->block_class == 0) {
            right->last_band = is_right_end.long_band;
        } else {
            int m = -1;
            for (int w = 0; w < 3; w++) {
                right->last_short_band[w] = is_right_end.short_band[w];
                if (right->last_short_band[w] > m) m = right->last_short_band[w];
            }
            right->last_band = m;
        }
    }
    const int larger = line_count[gr][0] > line_count[gr][1] ? line_count[gr][0] : line_count[gr][1];
    if (ms_mode) {
        int n = larger;
        if (is_mode) {
            /* mid/side below the intensity start only; above both counts every line is 0 */
            n = band_start(right->block_class ? 1 : 0, right->last_band + 1);
            if (n > larger) n = larger;
        }
        ms_process(l3_slot_int(0, gr), n);
    }
    if (is_mode) {
        if (mpeg_id)
            is_process_MPEG1(l3_slot_int(0, gr), &sf[gr][1], band_info[gr], line_count[gr][0], ms_mode);
        else
            is_process_MPEG2(l3_slot_int(0, gr), &sf[gr][1], band_info[gr], is_info, line_count[gr][0],
                             ms_mode);
    }
    if (side_info.mode_extension) line_count[gr][0] = line_count[gr][1] = larger;
}

/* The band the output keeps (audio_decode_band): lines from these on are zeroed after the alias
 * reduction, in long blocks and in short blocks (whose lines run 3 to a frequency, window by
 * window within it). With nothing asked both are the kept subbands' end. */
static int band_top_hz;
static int band_rate; /* the stream's sample rate, 0 before a Layer III stream */
static int cut_long = 144, cut_short = 144;

/* The asked band's end in lines, rounded up: a granule's 576 long lines (192 short ones) span
 * 0 ... sr / 2 (band_top_hz below 10^6: no product overflows). */
static void band_lines(void) {
    cut_long = cut_short = band_limit;
    if (band_top_hz <= 0 || band_rate <= 0) return;
    const int l = (band_top_hz * 1152 + band_rate - 1) / band_rate;
    const int s3 = 3 * ((band_top_hz * 384 + band_rate - 1) / band_rate);
    if (l < cut_long) cut_long = l;
    if (s3 < cut_short) cut_short = s3;
}

static void cut_band(int gr, int ch) {
    int* x = l3_slot_int(ch, gr);
    const int from = side_info.granules[gr][ch].block_type == 2 ? cut_short : cut_long;
    for (int i = from; i < band_limit; i++) x[i] = 0;
}

static void alias_stage(int gr, int ch) {
    if (band_info[gr][ch].long_bands == 0) {
        cut_band(gr, ch);
        return;
    }
    const granule_info* gi = &side_info.granules[gr][ch];
    int n;
    if (gi->block_type == 2) /* long bands in a block of type 2: a mixed block */
        n = 1;
    else
        n = (line_count[gr][ch] + 7) / 18;
    if (n > 31) n = 31;
    antialias(l3_slot_int(ch, gr), n);
    if (line_count[gr][ch] < 18 * n + 8) line_count[gr][ch] = 18 * n + 8;
    cut_band(gr, ch);
}

/* Both channels take one transform (Xform_stereo sums them): same block type, neither mixed. */
static int one_transform(int gr) {
    const granule_info* g0 = &side_info.granules[gr][0];
    const granule_info* g1 = &side_info.granules[gr][1];
    return channel_count == 2 && xform_routine == Xform_stereo && g0->block_type == g1->block_type &&
           !g0->mixed_block_flag && !g1->mixed_block_flag;
}

void unpack_main(short* pcm, int igr) {
    const int gr = igr & 1;
    const int joint = one_transform(gr);
    /* Mid/side without intensity, both channels into one transform: the sum of the two output
     * channels, (M + S) + (M - S), is exactly 2 M, so the side channel's spectrum is not needed.
     * Its scale factors are still read (a later granule may reuse them); its Huffman data is
     * skipped (the next block's position does not depend on it). */
    const int mid_only = joint && ms_mode && !is_mode;
    const int decoded = mid_only ? 1 : channel_count;
    for (int ch = 0; ch < channel_count; ch++) {
        granule_info* gi = &side_info.granules[gr][ch];
        const int k = position_granule(gi);
        if (mpeg_id)
            unpack_sf_sub_MPEG1(&sf[gr][ch], gi, side_info.scfsi[ch], gr);
        else
            unpack_sf_sub_MPEG2(&sf[gr][ch], gi, is_mode & ch, is_info);
        if (ch < decoded) decode_spectrum(gr, ch, k);
    }
    if (mid_only) {
        /* the mid channel's values doubled as they are formed: the sum of both channels */
        dequant_doubled(l3_slot_int(0, gr), &line_count[gr][0], &sf[gr][0], &side_info.granules[gr][0],
                        &band_info[gr][0], mixed_long_bands);
        line_count[gr][1] = 0;
    } else {
        for (int ch = 0; ch < decoded; ch++) {
            dequant(l3_slot_int(ch, gr), &line_count[gr][ch], &sf[gr][ch], &side_info.granules[gr][ch],
                    &band_info[gr][ch], mixed_long_bands);
        }
        if (channel_count == 2) stereo_stage(gr);
    }
    if (joint) {
        /* the channels summed before the alias reduction, which then runs once: both channels
         * have the same block type, so the same butterflies apply to both */
        int n = line_count[gr][0] > line_count[gr][1] ? line_count[gr][0] : line_count[gr][1];
        if (n > 576) n = 576;
        if (!mid_only) sum_f_bands(l3_slot_int(0, gr), l3_slot_int(1, gr), n);
        line_count[gr][0] = n;
        alias_stage(gr, 0);
    } else {
        for (int ch = 0; ch < channel_count; ch++) alias_stage(gr, ch);
    }
    xform_routine(pcm, gr);
}

/* ---- Transform stages ----------------------------------------------------------------------- */

/* Lines transformed as long blocks for a channel's block. */
static int long_lines(const granule_info* gi, int count) {
    if (gi->block_type != 2) return count;
    return gi->mixed_block_flag ? sfBandIndex[0][mixed_long_bands - 1] : 0;
}

/* The block type for the transform, with the mixed-window mark. */
static int transform_type(const granule_info* gi) {
    return (gi->block_type & 3) | (gi->window_switching_flag && gi->mixed_block_flag ? L3_MIXED_WINDOWS : 0);
}

/* The synthesis takes the transform output as Q24.8 ints (yout); sbt's type is the one shared
 * with the float synthesis of Layers I and II. */
static inline void synthesis(short* pcm) { sbt(reinterpret_cast<float*>(yout), pcm, 0); }

void Xform_mono(short* pcm, int igr) {
    const int gr = igr & 1;
    const granule_info* gi = &side_info.granules[gr][0];
    int ntot = line_count[gr][0];
    int nlong = long_lines(gi, ntot);
    if (ntot > band_limit) ntot = band_limit;
    if (nlong > band_limit) nlong = band_limit;
    line_count[gr][0] = hybrid(l3_slot_int(0, gr), l3_slot_int(0, gr ^ 1), yout, transform_type(gi), nlong,
                               ntot, line_count[gr ^ 1][0]);
    FreqInvert(yout, line_count[gr][0]);
    synthesis(pcm);
}

void Xform_stereo(short* pcm, int igr) {
    const int gr = igr & 1;
    const granule_info* g0 = &side_info.granules[gr][0];
    const granule_info* g1 = &side_info.granules[gr][1];
    if (channel_count == 1) {
        /* a single-channel frame in a two-channel stream: channel 1's slot holds nothing of it */
        line_count[gr][0] = hybrid(l3_slot_int(0, gr), l3_slot_int(0, gr ^ 1), yout, transform_type(g0),
                                   long_lines(g0, line_count[gr][0]), line_count[gr][0],
                                   line_count[gr ^ 1][0]);
    } else if (one_transform(gr)) {
        /* unpack_main has summed the channels into channel 0's slot */
        int n = line_count[gr][0];
        if (n > band_limit) n = band_limit;
        line_count[gr][0] = hybrid(l3_slot_int(0, gr), l3_slot_int(0, gr ^ 1), yout, g0->block_type,
                                   g0->block_type == 2 ? 0 : n, n, line_count[gr ^ 1][0]);
    } else {
        line_count[gr][0] = hybrid(l3_slot_int(0, gr), l3_slot_int(0, gr ^ 1), yout, transform_type(g0),
                                   long_lines(g0, line_count[gr][0]), line_count[gr][0],
                                   line_count[gr ^ 1][0]);
        line_count[gr][1] = hybrid_sum(l3_slot_int(1, gr), l3_slot_int(0, gr), yout, transform_type(g1),
                                       long_lines(g1, line_count[gr][1]), line_count[gr][1]);
    }
    FreqInvert(yout, line_count[gr][0]);
    synthesis(pcm);
}

/* ---- Frame routines ------------------------------------------------------------------------- */

decode_result L3audio_decode_MPEG1(unsigned char* bs, short* pcm) {
    decode_result r = {0, 0};
    bitget_init(bs);
    if (bitget(12) != 0xFFF) return r;
    const int s = unpack_side_MPEG1();
    if (!reservoir_update(bs, s)) return r;
    if (main_start < 0) {
        memset(pcm, 0, (size_t)frame_out_bytes);
    } else {
        main_bit_pos = 8 * main_start;
        unpack_main(pcm, 0);
        unpack_main(pcm + granule_out_bytes / 2, 1);
    }
    r.in_bytes = frame_in_bytes;
    r.out_bytes = frame_out_bytes;
    return r;
}

decode_result L3audio_decode_MPEG2(unsigned char* bs, short* pcm) {
    decode_result r = {0, 0};
    bitget_init(bs);
    mpeg25_flag = 0;
    const int sync = bitget(12);
    if (sync != 0xFFF) {
        mpeg25_flag = 1;
        if (sync != 0xFFE) return r;
    }
    const int s = unpack_side_MPEG2(granule_toggle);
    if (!reservoir_update(bs, s)) return r;
    if (main_start < 0) {
        memset(pcm, 0, (size_t)frame_out_bytes);
    } else {
        main_bit_pos = 8 * main_start;
        unpack_main(pcm, granule_toggle);
    }
    r.in_bytes = frame_in_bytes;
    r.out_bytes = frame_out_bytes;
    granule_toggle ^= 1;
    return r;
}

decode_result L3audio_decode(unsigned char* bs, short* pcm) { return frame_routine(bs, pcm); }

void audio_decode_band(int top_hz) {
    band_top_hz = top_hz > 0 && top_hz < 1000000 ? top_hz : 0;
    band_lines();
}

/* ---- Stream initialisation ------------------------------------------------------------------ */

int L3audio_decode_init(frame_header* h, int framebytes_arg) {
    main_start = 0;
    reservoir_fill = 0;
    /* A new stream starts from the state of a fresh module: nothing of the previous file (its
     * reservoir bytes, side information kept from granule to granule, scale factors, line counts,
     * the granule slot) may reach the new one, so that a file decodes the same after any other. */
    main_bit_pos = 0;
    granule_toggle = 0;
    memset(&bitdat, 0, sizeof bitdat);
    memset(&side_info, 0, sizeof side_info);
    memset(sf, 0, sizeof sf);
    memset(buf, 0, sizeof buf);
    memset(line_count, 0, sizeof line_count);
    memset(is_info, 0, sizeof is_info);
    if (h->layer_code != 1) return 0;
    /* The reserved sample-rate index 3 has no band table and a rate of 1 Hz (0 Hz after the
     * MPEG-2.5 halving): refused. */
    if (h->samplerate_index < 0 || h->samplerate_index > 2) return 0;
    const int id = h->id & 1;
    mixed_long_bands = id ? 8 : 6;
    frame_bytes = framebytes_arg;
    int sr = sr_table[id][h->samplerate_index];
    if ((h->sync_kind & 1) == 0) sr /= 2;
    /* subbands below 24 kHz, rounded: 1536000 = 32 subbands x 48000 Hz */
    nsb_limit = (sr / 2 + 1536000) / sr;
    if (nsb_limit > 8) nsb_limit = 8;
    const int version = (h->sync_kind & 1) ? id : 2;
    const int* t = sfBandIndexTable[version][h->samplerate_index];
    const int* lb = t;      /* 23 long boundaries */
    const int* sb = t + 23; /* 14 short boundaries */
    /* band_limit: the lines of the kept subbands (18 each), which the transform stage uses.
     * Huffman decoding reads further: in a long block the 8 lines above them, which the alias
     * reduction of the top kept subband combines with its own; in a short block, whose lines
     * run band by band and window by window, to the end of the short band that holds the kept
     * subbands' top frequency, so that all three windows of it are there (at 44.1 kHz the top
     * frequency 47 lies in band 40-51: 3 x 52 = 156 lines). */
    band_limit = 18 * nsb_limit;
    long_limit = band_limit + 8;
    int top = 0;
    while (top < 13 && sb[top] < band_limit / 3) top++;
    short_limit = 3 * sb[top];
    gain_adjust = 0;
    if (h->mode != 3) gain_adjust = -4;
    band_limit_nsb = (band_limit + 17) / 18;
    band_rate = sr;
    band_lines();
    frame_out_samples = id ? 288 : 144;
    frame_out_bytes = 2 * frame_out_samples;
    granule_out_bytes = frame_out_bytes / 2;
    decinfo.channels = 1;
    decinfo.frame_out = frame_out_samples;
    decinfo.sample_rate = sr;
    decinfo.bits = 16;
    decinfo.frame_bytes = framebytes_arg;
    decinfo.kind = 0;
    xform_routine = xform_table[h->mode == 3 ? 0 : 1];
    for (int k = 0; k < 22; k++) {
        sfBandIndex[0][k] = lb[k + 1];
        nBand[0][k] = lb[k + 1] - lb[k];
    }
    for (int k = 0; k < 13; k++) {
        sfBandIndex[1][k] = 3 * sb[k + 1];
        nBand[1][k] = sb[k + 1] - sb[k];
    }
    L3table_init();
    msis_init();
    sbt_init();
    for (int i = 0; i < 576; i++) yout[i] = 0;
    memset(sample, 0, sizeof(float) * 2304);
    frame_routine = id ? L3audio_decode_MPEG1 : L3audio_decode_MPEG2;
    return 1;
}

} /* extern "C" */
