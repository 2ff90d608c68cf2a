/* Rate conversion of the playback path: the decoder gives one channel at a quarter of the
 * stream's sample rate, the codec always runs at 11025 Hz (configuration code 1). The playback
 * task passes every decoded sample of a stream whose rate is not 44100 Hz through this converter
 * before it queues it to the audio output, so that every stream plays at its true speed and
 * pitch. Integer arithmetic only (the camera has no FPU). */
#ifndef PLAYER_PLAYBACK_RATE_CONVERT_H
#define PLAYER_PLAYBACK_RATE_CONVERT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RATECONV_CODEC_RATE 11025
/* Positions are counted in 1/44100 of a decoder sample: one codec sample (1/11025 s) lies
 * stream_rate / 44100 decoder samples (of 4/stream_rate s each) after the one before. */
#define RATECONV_UNIT 44100u

typedef struct {
    uint32_t step; /* the stream's rate in Hz: the advance per codec sample, in 1/44100 input sample */
    uint32_t acc;  /* where the next codec sample lies past `prev`, in 1/44100 input sample */
    int32_t prev;  /* the last input sample taken */
    int32_t primed; /* 0 until the stream's first sample has been taken */
} rate_converter;

/* Sets up the conversion for a stream of this sample rate (Hz). A rate of 44100 Hz (decoder
 * output already at 11025 Hz) or 0 (unknown) needs no conversion: rateconv_active is then 0. */
void rateconv_init(rate_converter* c, uint32_t stream_rate);
int rateconv_active(const rate_converter* c);
/* Converts up to n input samples into at most room output samples; returns the count written and
 * sets *consumed to the input samples taken. It stops early only when `room` is used up; the rest
 * of the input is passed again later. */
int rateconv_run(rate_converter* c, const int16_t* in, int n, int16_t* out, int room, int* consumed);
/* The end of the stream: the codec samples that still fall inside the last input sample's span,
 * holding its value (at most room); returns the count. With rateconv_run's output this makes
 * exactly ceil(N * 44100 / stream_rate) samples for N input samples: the stream's true duration. */
int rateconv_finish(rate_converter* c, int16_t* out, int room);

#ifdef __cplusplus
}
#endif

#endif
