/* Audio output of the player: the ring of sixteen PCM caches between the playback task and the
 * sound task, the codec power sequences of both camera families, the sound task "StreamSound",
 * the SMC2 transmit interrupt and the programming of its buffer descriptor. */
#ifndef PLAYER_AUDIO_OUT_DIGITA_SYSDEP_SOUND_H
#define PLAYER_AUDIO_OUT_DIGITA_SYSDEP_SOUND_H

#include <stdint.h>

#include "platform/vxworks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_CACHE_ENTRIES 16
#define STREAM_CACHE_SAMPLES 8192 /* 16-bit samples per entry: 16384 bytes */
#define NO_SOUND_BYTES 16384      /* the silence buffer: 8192 samples */

typedef struct {
    SEM_ID cache_sem; /* full: may be filled; empty: queued or being sent; 0: ring torn down */
    uint16_t cache_samples[STREAM_CACHE_SAMPLES];
    int cache_bytes; /* 2 x samples; 8192 after a reset */
} STREAM_CACHE;

extern STREAM_CACHE stream_cache[STREAM_CACHE_ENTRIES];
extern int nextStream;
extern int curStream;
extern STREAM_CACHE* current_sound_playing;
extern uint16_t codec_on;
extern SEM_ID new_audio;
extern SEM_ID sound_isr;
extern SEM_ID CODEC_available;
extern SEM_ID all_caches_empty;
extern SEM_ID shutdown_task;
extern uint16_t no_sound_cache[NO_SOUND_BYTES / 2];
extern uint8_t* immr_base;
extern uint8_t* tx_bd;

/* The camera's codec routines, one table per codec family (the class 0 cameras' snd... calls,
 * the class 1 cameras' AUD... calls). The application chooses the table once at start, before
 * any task is spawned (sysdep_audio_set_codec); the power sequences below run through it, the
 * same steps for every family. With no table set the power sequences make no codec call. */
typedef struct {
    int (*open_codec)(void);
    int (*configure_codec)(int config);
    int (*set_bilevel_volume)(int level);
    int (*power_codec)(int mode);
    int (*mute_audio)(int muted);
    int (*init_codec_transmit)(void);
    int (*close_codec_transmit)(void);
    int (*close_codec)(void);
} sysdep_codec_routines;

extern const sysdep_codec_routines* sysdep_audio_codec;
void sysdep_audio_set_codec(const sysdep_codec_routines* routines);

/* Called by the playback task. */
void sysdep_audio_init(void);
int sysdep_audio_play(short* samples, int count);
void sysdep_audio_close(void);
void sysdep_audio_flush_and_close(void);
void sysdep_audio_pauseCODEC(void);
void sysdep_audio_resumeCODEC(void);
void sysdep_audio_shutdown(void);
void sysdep_audio_construct_caches(void);
void sysdep_audio_remove_caches(void);
void sysdep_audio_turnonCODEC(void);
void sysdep_audio_shutdownCODEC(void);
/* 1 once every queued block has been played, waiting at most `ticks` for it; 0 otherwise. The
 * playback task's end-of-file drain waits here in short pieces, looking at its queue between. */
int sysdep_audio_played_out(int ticks);

/* The sound task and the transmit interrupt. */
int DigitaSoundTask(void);
void PlaySound(void);
void PlayNoSound(void);
void sysInterruptHandler(void);
void SetupGlobals(void);
void UnsetGlobals(void);

#ifdef __cplusplus
}
#endif

#endif
