/* Playback engine of the player: the command queue "MP3Q", the five commands, and the playback
 * task "MP3Task" that decodes one file at a time into the audio output. */
#ifndef PLAYER_PLAYBACK_MP3TASK_H
#define PLAYER_PLAYBACK_MP3TASK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MP3_MAGIC 0x4D503320u /* "MP3 " */
#define MP3_MESSAGE_BYTES 136
#define MP3_PATH_BYTES 128
#define MP3_PATH_MAX (MP3_PATH_BYTES - 1) /* characters of path a start command carries */
#define MP3_QUEUE_NAME "MP3Q"
#define MP3_QUEUE_DEPTH 10

/* The queue's message, in the processor's byte order. */
typedef struct {
    uint32_t magic;
    int32_t command;
    char path[MP3_PATH_BYTES]; /* start command only */
} play_message;

#define MP3_CMD_START 1
#define MP3_CMD_STOP 3
#define MP3_CMD_PAUSE 5
#define MP3_CMD_RESUME 7
#define MP3_CMD_QUIT 9

#define MP3_STATE_STARTING 0
#define MP3_STATE_IDLE 1
#define MP3_STATE_PLAYING 2
#define MP3_STATE_PAUSED 3
#define MP3_STATE_SHUTDOWN 4
#define MP3_STATE_ENDED 5

/* Outcome of the latest start command (MP3LastStart), published with MP3StartsDone. */
#define MP3_START_PLAYED 1       /* the file reached the playing state */
#define MP3_START_FAILED 0       /* unopenable, unreadable, no frame header or header refused */
#define MP3_START_ENGINE_DOWN (-1) /* out of memory or queue lost: the engine has shut down */

#define BS_BUFFER_BYTES 60000
#define PCM_BUFFER_BYTES 16384
#define PCM_BLOCK_BYTES 8192

extern int MP3MsgQ;
extern int MP3TaskID;
extern int MP3TaskState;
extern int MP3InFile;
extern unsigned char* bs_buffer;
extern unsigned char* bs_bufptr;
extern int bs_bufbytes;
extern unsigned char* pcm_buffer;
extern unsigned int pcm_bufbytes;
extern int MilliFramesPerSecond;
extern const int kbs_trigger;
extern const int kpcm_trigger;
extern const int frame_samples_by_layer[4];
/* The number of start commands whose outcome is known, and that outcome: a start that never
 * reaches the playing state is visible here, so the play list can move on. */
extern int MP3StartsDone;
extern int MP3LastStart;

/* The format of the stream being played, for status displays (read-only outside this module).
 * Filled at each start once the file's first frame has been found, before MP3StartsDone counts
 * that start; it keeps those values until the next file's first frame is found. All fields are 32-bit ints. */
#define MP3_CONVERT_NONE 0      /* decoder output sent as it is (a rate the converter does not know) */
#define MP3_CONVERT_RESAMPLED 1 /* decoder output taken to the codec's rate by the band-limited filter */
#define MP3_CONVERT_BAND_EDGE 2 /* 44.1 kHz: already at the codec's rate, its band edge cut (Layer III, in
                                 * the decoder) or low-passed (Layers I and II) */
typedef struct {
    int32_t layer;       /* 1, 2 or 3 */
    int32_t version;     /* 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5 */
    int32_t mode;        /* header mode: 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel */
    int32_t stream_rate; /* the stream's sample rate, Hz; the decoder gives a quarter of it */
    int32_t bitrate;     /* the first frame's bit rate, bit/s (0: free format) */
    int32_t codec_rate;  /* the rate the codec plays at: 11025 Hz */
    int32_t converted;   /* MP3_CONVERT_NONE, _RESAMPLED or _BAND_EDGE */
} MP3StreamFormat;
extern MP3StreamFormat MP3Format;

int MP3TaskInit(void);
int StartPlaying(const char* path);
int StopPlaying(void);
int PausePlaying(void);
int ResumePlaying(void);
int StopMP3(void);
int MP3TaskRun(void);

#ifdef __cplusplus
}
#endif

#endif
