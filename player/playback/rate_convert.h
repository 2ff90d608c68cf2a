/* Rate conversion of the playback path: the decoder gives one channel at a quarter of the
 * stream's sample rate, the codec always runs at 11025 Hz (configuration code 1). The playback
 * task passes every decoded sample through this converter before it queues it to the audio
 * output: a band-limited polyphase filter takes the decoder's rate to the codec's (no images
 * above the decoder's band, no aliases from above the codec's), and at 44.1 kHz, where the rates
 * already agree, a low-pass takes away the band edge that the decoder's dropped subbands alias
 * when the decoder could not cut its band itself (Layers I and II).
 * Integer arithmetic only (the camera has no FPU); the weights are made at build time by
 * tools/rategen. */
#ifndef PLAYER_PLAYBACK_RATE_CONVERT_H
#define PLAYER_PLAYBACK_RATE_CONVERT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RATECONV_CODEC_RATE 11025
/* The most taps an output sample takes, and the input samples the converter holds between calls
 * beyond them. */
#define RATECONV_MAX_TAPS 40
#define RATECONV_HOLD 320
#define RATECONV_LP1_TAPS 40 /* the 44.1 kHz low-pass: 39 weights, one sample of them zero */

/* The filters (tools/rategen writes them): row p of a polyphase filter of L phases and K taps is
 * the K Q14 weights of an output that lies p/L of an input sample past input n, applied to inputs
 * n - K/2 + 1 ... n + K/2; every row sums to 16384. The symmetric 39-tap low-pass of 44.1 kHz
 * streams is part of the converter's code (rate_lp1.inc, also made by rategen). */
extern const int16_t rateconv_up441[441 * 24]; /* 8000, 16000, 32000 Hz streams */
extern const int16_t rateconv_up147[147 * 24]; /* 12000, 24000 Hz */
extern const int16_t rateconv_up4[4 * 24];     /* 11025 Hz */
extern const int16_t rateconv_up2[2 * 24];     /* 22050 Hz */
extern const int16_t rateconv_down147[147 * 16]; /* 48000 Hz */
extern const int16_t rateconv_down147c[147 * 16]; /* 48000 Hz, the decoder's band cut at 5512 Hz */

typedef struct {
    const int16_t* weights; /* the filter; null: no conversion (unknown rate) */
    int32_t phases;         /* L: output positions are counted in 1/L input sample */
    int32_t taps;           /* K */
    int32_t step_whole;     /* the advance per output sample: M / L input samples ... */
    int32_t step_part;      /* ... and M % L phases */
    int32_t phase;          /* where the next output lies past input `at`, in 1/L input sample */
    int32_t at;             /* the index in hist of the input the next output follows */
    int32_t fill;           /* input samples in hist */
    int32_t finishing;      /* 1 once the end's zeros are in hist */
    int16_t hist[RATECONV_MAX_TAPS + RATECONV_HOLD];
} rate_converter;

/* The band the decoder is asked to keep (audio_decode_band) for a stream of this rate, 0 for the
 * whole band: 5282 Hz for 44.1 and 48 kHz streams, whose decoded band reaches the codec's top.
 * At 44.1 kHz the top 4% of the decoder's band holds the alias that its dropped subbands leave
 * (5.51-5.79 kHz folded into 5.24-5.51); of the ends tried from 5.1 to 5.5 kHz, 5282 Hz scored
 * best on real files against the 11025 Hz reference. At 48 kHz everything above 5512 Hz would
 * fold, and the band ending at 5282 Hz leaves the converter a transition it can make in 16 taps
 * (ends of 5.24-5.5 kHz tried). The decoder's band at the other rates lies below the codec's. */
int rateconv_band(uint32_t stream_rate);

/* Sets up the conversion for a stream of this sample rate (Hz); band_cut: the decoder keeps
 * nothing above rateconv_band (Layer III cuts its spectrum; Layers I and II cannot), so at 44.1 kHz
 * no filter is needed and at 48 kHz a wider one serves. Rate 0 (unknown), a rate the decoder
 * cannot give, or 44.1 kHz with the band cut leaves it inactive (rateconv_active 0: the samples
 * go out as decoded). */
void rateconv_init(rate_converter* c, uint32_t stream_rate, int band_cut);
int rateconv_active(const rate_converter* c);
/* Converts up to n input samples into at most room output samples; returns the count written and
 * sets *consumed to the input samples taken. It stops early only when `room` is used up; the rest
 * of the input is passed again later. An output waits for the input K/2 samples past its
 * position. */
int rateconv_run(rate_converter* c, const int16_t* in, int n, int16_t* out, int room, int* consumed);
/* The end of the stream: the filter's tail (the outputs still waiting for input, made with
 * silence after the last sample), at most room a call; returns the count, and less than room once
 * everything is out. With rateconv_run's output this makes exactly ceil(N * 44100 / stream_rate)
 * codec samples for N input samples: the stream's true duration. */
int rateconv_finish(rate_converter* c, int16_t* out, int room);

#ifdef __cplusplus
}
#endif

#endif
