/* The decoder's shared declarations: the records and globals that the front end (cup), the
 * header parser (mhead), the synthesis (csbt, csbtL3, fixed_t) and the Layer III decoder
 * (cupl3 and its units) meet at. Module code; C linkage for every exported name. */
#ifndef PLAYER_DECODER_MP3DEC_H
#define PLAYER_DECODER_MP3DEC_H

#ifdef __cplusplus
extern "C" {
#endif

/* The parsed 4-byte frame header: thirteen signed 32-bit fields, in this order. */
typedef struct {
    int sync_kind; /* 0 no header found, 1 sync 0xFFF, 2 sync 0xFFE (MPEG-2.5) */
    int id;        /* 1 MPEG-1, 0 MPEG-2 or MPEG-2.5 */
    int layer_code; /* 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved */
    int protection_bit;
    int bitrate_index;
    int samplerate_index;
    int padding;
    int private_bit;
    int mode; /* 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel */
    int mode_extension;
    int copy_flag;
    int home_flag;
    int emphasis;
} frame_header;

/* The result of one frame: bit-stream bytes consumed and PCM bytes written (0, 0: refused). */
typedef struct {
    int in_bytes;
    int out_bytes;
} decode_result;

/* The output description (the global decinfo), filled by each layer's initialisation. */
typedef struct {
    int channels;
    int frame_out;
    int sample_rate;
    int bits;
    int frame_bytes;
    int kind;
} decoder_info;

/* A synthesis routine: rows of subband samples in, 16-bit PCM out. */
typedef void (*SBT_FUNCTION)(float* sample, short* pcm, int n);

/* Header tables, indexed [id][index] (row 0: MPEG-2 and MPEG-2.5, row 1: MPEG-1). */
extern const int mp_br_tableL1[2][16];
extern const int mp_br_table[2][16];
extern const int mp_br_tableL3[2][16];
extern const int mp_sr20_table[2][4];
extern const int sr_table[2][4];

/* Header parsing (mhead). */
int head_info(unsigned char* buf, unsigned int n, frame_header* h);
int head_info2(unsigned char* buf, unsigned int n, frame_header* h, int* br);
int head_info3(unsigned char* buf, unsigned int n, frame_header* h, int* br, int* skip);

/* The front end (cup). */
int audio_decode_init(frame_header* h, int framebytes_arg);
void audio_decode_info(decoder_info* info);
decode_result audio_decode(unsigned char* bs, short* pcm);
/* The band the output is to keep, from the next frame on and for later streams: nothing above
 * top_hz (0: the whole band the decoder gives). Layer III takes it away in the spectrum, where
 * the band edge that the dropped subbands leave aliased can be cut exactly; Layers I and II, whose
 * finest division is a subband, keep their whole band. */
void audio_decode_band(int top_hz);

extern decoder_info decinfo;
/* Subband samples: 36 rows of 64 floats for Layers I and II, [2][2][576] words for Layer III. */
extern float sample[2304];
extern SBT_FUNCTION sbt;

/* Synthesis (csbt, csbtL3). */
void sbt_init(void);
void sbt_layer1and2_mono(float* sample, short* pcm, int n);
void sbt_layer1and2_stereo(float* sample, short* pcm, int n);
void sbt_layer3_mono(float* sample, short* pcm, int n);
void sbt_layer3_stereo(float* sample, short* pcm, int n);

/* The layer routines behind the dispatch tables. */
int L1audio_decode_init(frame_header* h, int framebytes_arg);
int L2audio_decode_init(frame_header* h, int framebytes_arg);
int L3audio_decode_init(frame_header* h, int framebytes_arg);
decode_result L1audio_decode(unsigned char* bs, short* pcm);
decode_result L2audio_decode(unsigned char* bs, short* pcm);
decode_result L3audio_decode(unsigned char* bs, short* pcm);

#ifdef __cplusplus
}
#endif

#endif
