/* The stream driver: feeds an MPEG audio file through the decoder frame by frame, on a bit-stream
 * buffer and counters that belong to the caller. Shared by the playback task and the qdec tool.
 *
 * Contract.
 * - The caller owns the buffer (at least MPSTREAM_MIN_BUFFER bytes; the player uses 60000) and the
 *   two counters, and hands the driver their addresses: the driver moves *bufptr and *bufbytes
 *   exactly as the playback task's own refill and decoding step would, so the player can keep them
 *   as its globals bs_buffer, bs_bufptr and bs_bufbytes. It allocates nothing.
 * - Bytes come from the caller's read routine: reader(ctx, dst, max) returns the count read (0 at
 *   the end of the file) or -1 on a read error. The player passes a routine that reads its open
 *   file; qdec one that reads a host file.
 * - The buffer is refilled only when fewer than kbs_trigger bytes remain: the remaining
 *   bytes move to the start and one read tops the buffer up. Up to 8 bytes behind the valid data
 *   are cleared, so that the reading window of the last frame (frame, padding and 4 bytes of
 *   slack, see cup.h) holds defined bytes; a frame is never decoded from a position whose window
 *   would pass the buffer's end.
 * - The PCM belongs to the caller too: each step writes one frame's PCM (at most 576 bytes) at the
 *   given pointer and reports its size in decode_result.out_bytes.
 *
 * Playback task mapping.
 *   the start, once the file is open:  n = mpstream_start(&s);  n > 0: first_frame_bytes = n and
 *       the decoder is initialised (audio_decode_init, then audio_decode_info into s.info); the
 *       stream's rate, samples per frame, layer and version are in s; n = 0: no usable header;
 *       n = -1: read error. Both end the start as a failed start.
 *   each decoding step (refill, decode one frame, queue its PCM):
 *       rc = mpstream_step(&s, pcm_buffer + pcm_bufbytes, &r);
 *       MPSTREAM_FRAME: raise pcm_bufbytes by r.out_bytes and flush above the threshold;
 *       MPSTREAM_SKIPPED: nothing decoded this step (bytes were dropped to find the next header);
 *       MPSTREAM_END: the file has no more frames (fewer bytes remain than the frame at hand
 *       needs, or only bytes behind the last frame that hold no frame): play out and close;
 *       MPSTREAM_ERROR: read error: close without playing out.
 *
 * Rules beyond plain header parsing.
 * - A file that begins with ID3v2 tags has its first frame searched behind them, by their declared
 *   sizes, also when a tag is larger than the buffer (the rest of the tag is read and dropped):
 *   pictures inside tags hold byte pairs that look like frame syncs.
 * - A RIFF WAVE file plays from its data chunk when its format is MPEG audio (0x50, 0x55); any
 *   other format (PCM) is nothing to play.
 * - The first frame is the first possible header (head_info refuses impossible ones) that is
 *   followed by a header of the same stream where its length predicts, or that ends the file
 *   exactly, and that the decoder accepts. The search refills the buffer as it goes and gives up
 *   after MPSTREAM_SEARCH_LIMIT bytes. A short file whose data begin with one whole frame and hold
 *   no confirmed one plays that frame.
 * - Each frame is taken with its own length (bit rate and padding of its own header; the first
 *   frame's length in free format) and its own mode: the end of the file is where fewer bytes
 *   remain than the frame at hand needs.
 * - A frame is offered to the decoder only when its header has the first frame's sync, id, layer
 *   and sample rate and an allowed bit rate. When the decoder refuses a frame, or the header is not
 *   of this stream (damaged data, a tag or other bytes behind the audio), the driver drops bytes up
 *   to the next header that matches the first frame's sync, id, layer and sample rate and is
 *   confirmed by the header after it (or ends the file exactly), instead of offering the same
 *   bytes again. Bytes behind the last frame that hold no such header end the file; they count as
 *   trailing bytes, not as a resynchronisation. */
#ifndef PLAYER_DECODER_MPSTREAM_H
#define PLAYER_DECODER_MPSTREAM_H

#include "player/decoder/mp3dec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The playback engine's refill threshold (the buffer is refilled below 2500 bytes) and the
 * samples of an MPEG-1 frame by the header's layer code, which the player exports. */
extern const int kbs_trigger;
extern const int frame_samples_by_layer[4];

enum {
    MPSTREAM_MIN_BUFFER = 8192,
    MPSTREAM_SEARCH_LIMIT = 1 << 20, /* bytes searched for the first frame behind tags */
    MPSTREAM_ERROR = -1,
    MPSTREAM_END = 0,
    MPSTREAM_FRAME = 1,
    MPSTREAM_SKIPPED = 2
};

typedef int (*mpstream_read_fn)(void* ctx, unsigned char* dst, int max);

typedef struct {
    /* The caller's buffer and counters, and its reader. */
    unsigned char** buffer;
    unsigned char** bufptr;
    int* bufbytes;
    int buffer_size;
    mpstream_read_fn reader;
    void* read_ctx;
    /* Filled by mpstream_start. */
    frame_header header;   /* the first frame's header */
    unsigned char first_header[4]; /* its four bytes */
    decoder_info info;     /* audio_decode_info after the initialisation */
    int first_frame_bytes; /* its length without padding */
    int bitrate;           /* bit/s */
    int sample_rate;       /* the stream's sample rate in hertz (MPEG-2.5: half MPEG-2's) */
    int frame_samples;     /* samples a frame holds, per channel: 384, 1152, or 576 (MPEG-2 and
                            * MPEG-2.5 Layer III) */
    int layer;             /* 1, 2 or 3 */
    int version;           /* 10 (MPEG-1), 20 (MPEG-2) or 25 (MPEG-2.5) */
    int out_rate;          /* output sample rate in hertz: a quarter of the stream's */
    /* Counters. */
    int at_eof;            /* the reader has returned fewer bytes than asked for */
    unsigned int skipped_bytes; /* bytes dropped before the first frame */
    unsigned int resync_bytes;  /* bytes dropped later to find the next header */
    unsigned int trailing_bytes; /* bytes behind the last frame with no frame in them (tags) */
    int resyncs;           /* frames refused by the decoder, or foreign bytes between frames */
    int frames;            /* frames decoded */
} mpstream;

/* Binds the driver to the caller's buffer, counters and reader; clears its own fields. Does not
 * touch the buffer: *bufbytes should be 0 (or count bytes already in the buffer at *bufptr). */
void mpstream_init(mpstream* s, unsigned char** buffer, unsigned char** bufptr, int* bufbytes,
                   int buffer_size, mpstream_read_fn reader, void* read_ctx);
/* The refill: returns the count read, 0 when no read was needed or at the end, -1 on error. */
int mpstream_fill(mpstream* s);
/* Finds the first frame and initialises the decoder: the first frame's length, 0 or -1. */
int mpstream_start(mpstream* s);
/* One decoding step; see the mapping above. */
int mpstream_step(mpstream* s, short* pcm, decode_result* r);
/* The started stream for display, as "MPEG-1 Layer III, 44100 Hz, 128 kbit/s, joint stereo",
 * into text (size bytes, at least 1; cut to fit, always ended by a 0). */
void mpstream_format(const mpstream* s, char* text, int size);

#ifdef __cplusplus
}
#endif

#endif
