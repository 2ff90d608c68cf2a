/* Rate conversion of the playback path, from the decoder's rate (a quarter of the stream's) to the
 * codec's 11025 Hz by linear interpolation in integer arithmetic.
 *
 * Principle of operation. Codec sample k lies at input position k * stream_rate / 44100, exactly:
 * the position is kept as the index of the last input sample taken (`prev`) plus a remainder
 * `acc` in units of 1/44100 input sample, so no error accumulates and a file of N input samples
 * gives ceil(N * 44100 / stream_rate) codec samples. Each new input sample `s` closes the span
 * [prev, s]; every codec sample whose position falls inside it is
 *     prev + ((s - prev) * w) >> 15,  w = acc * 32768 / 44100 (Q15, 0..32767),
 * after which acc moves on by stream_rate; when acc passes 44100 the span is done and s becomes
 * prev. w is formed as (acc * 48696) >> 16 with 48696 = round(2^31 / 44100): acc < 44100 keeps the
 * product below 2^32 and w below 32768, and |s - prev| <= 65535 keeps (s - prev) * w inside 31 bits.
 * Per codec sample this is two multiplications, a shift, an add and a compare; per input sample a
 * subtraction and a move. The first codec sample of a stream is its first input sample. */
#include "player/playback/rate_convert.h"

namespace {
constexpr uint32_t kQ15Of44100 = 48696; /* round(2^31 / 44100) */
}

extern "C" {

void rateconv_init(rate_converter* c, uint32_t stream_rate) {
    c->step = stream_rate;
    c->acc = 0;
    c->prev = 0;
    c->primed = 0;
}

int rateconv_active(const rate_converter* c) { return c->step != 0 && c->step != RATECONV_UNIT; }

int rateconv_run(rate_converter* c, const int16_t* in, int n, int16_t* out, int room, int* consumed) {
    int i = 0, k = 0;
    uint32_t acc = c->acc;
    const uint32_t step = c->step;
    int32_t prev = c->prev;
    if (!c->primed && n > 0) {
        prev = in[0];
        c->primed = 1;
        i = 1;
    }
    for (; i < n; i++) {
        const int32_t s = in[i];
        const int32_t d = s - prev;
        while (acc < RATECONV_UNIT) {
            if (k == room) goto full;
            const int32_t w = (int32_t)((acc * kQ15Of44100) >> 16);
            out[k++] = (int16_t)(prev + ((d * w) >> 15));
            acc += step;
        }
        acc -= RATECONV_UNIT;
        prev = s;
    }
full:
    c->acc = acc;
    c->prev = prev;
    *consumed = i;
    return k;
}

int rateconv_finish(rate_converter* c, int16_t* out, int room) {
    int k = 0;
    if (!c->primed) return 0;
    while (c->acc < RATECONV_UNIT && k < room) {
        out[k++] = (int16_t)c->prev;
        c->acc += c->step;
    }
    return k;
}

} // extern "C"
