/* Rate conversion of the playback path, from the decoder's rate (a quarter of the stream's) to the
 * codec's 11025 Hz by a band-limited polyphase filter in integer arithmetic.
 *
 * Principle of operation. With the ratio reduced to L/M (output samples per input sample: 441/80
 * for 8 kHz streams, 147/160 for 48 kHz), codec sample k lies at input position k * M / L. The
 * position is kept as the input it follows (`at`) and a phase in 1/L input sample, so no error
 * accumulates and a stream of N input samples gives exactly the ceil(N * L / M) codec samples
 * whose positions fall before its end. Each output is the sum of K inputs around its position,
 * n - K/2 + 1 ... n + K/2, weighted by the filter's row for its phase (Q14, made by
 * tools/rategen: a Kaiser-windowed sinc that keeps the decoder's band and removes the images
 * above it, or at 48 kHz the band above the codec's 5512.5 Hz). The filter is centred on the
 * position: the output is not delayed, it waits for the K/2 inputs past its position; at the end
 * of the stream silence stands for the inputs after the last one, so the filter's tail is played
 * out and the stream keeps its exact length. Before the first input the history is silence.
 *
 * 44.1 kHz streams (L = M = 1) take the symmetric 31-tap band-edge low-pass: pairs of inputs the
 * same distance from the centre are added before their one product.
 *
 * Sums: every row's absolute sum is below 2^16 in Q14 (rategen checks it), so a sum of products
 * of 16-bit samples stays inside 31 bits; the result is rounded to nearest and limited to 16 bits
 * (a filter's overshoot on full-scale steps). Per output: K multiply-adds (16 at 44.1 kHz), the
 * phase step and the limit; per input: one copy; the history is moved down once in about
 * RATECONV_HOLD inputs. No routine is called. */
#include "player/playback/rate_convert.h"

/* The copies and the clearing of the history stay loops: no library routine is called. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

int16_t Limit(int32_t acc) {
    const int32_t v = (acc + (1 << 13)) >> 14;
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

template <int K>
int32_t Polyphase(const int16_t* x, const int16_t* w) {
    int32_t acc = 0;
#pragma GCC unroll 32
    for (int j = 0; j < K; j++) acc += (int32_t)w[j] * x[j];
    return acc;
}

/* x points at the centre input; w holds the centre weight and the 15 to either side. */
int32_t Symmetric(const int16_t* x, const int16_t* w) {
    int32_t acc = (int32_t)w[0] * x[0];
#pragma GCC unroll 16
    for (int j = 1; j < 16; j++) acc += (int32_t)w[j] * (x[-j] + x[j]);
    return acc;
}

constexpr int kCapacity = RATECONV_MAX_TAPS + RATECONV_HOLD;

/* One output at the converter's position, which must have its K/2 inputs past it. */
int16_t Output(const rate_converter* c) {
    const int K = c->taps;
    if (c->phases == 1) return Limit(Symmetric(c->hist + c->at, c->weights));
    const int16_t* x = c->hist + c->at - K / 2 + 1;
    const int16_t* w = c->weights + c->phase * K;
    return Limit(K == 24 ? Polyphase<24>(x, w) : Polyphase<20>(x, w));
}

void Advance(rate_converter* c) {
    c->at += c->step_whole;
    c->phase += c->step_part;
    if (c->phase >= c->phases) {
        c->phase -= c->phases;
        c->at++;
    }
}

/* Drops the inputs no output needs any more (those before the window of the next output). */
void Compact(rate_converter* c) {
    const int from = c->at - c->taps / 2 + 1;
    for (int i = from; i < c->fill; i++) c->hist[i - from] = c->hist[i];
    c->fill -= from;
    c->at -= from;
}

} // namespace

extern "C" {

void rateconv_init(rate_converter* c, uint32_t stream_rate) {
    struct Rate {
        uint32_t rate;
        const int16_t* weights;
        int32_t L, M, K;
    };
    /* L / M = 44100 / rate, reduced */
    static const Rate kRates[] = {
        {8000, rateconv_up441, 441, 80, 24},    {16000, rateconv_up441, 441, 160, 24},
        {32000, rateconv_up441, 441, 320, 24},  {12000, rateconv_up147, 147, 40, 24},
        {24000, rateconv_up147, 147, 80, 24},   {11025, rateconv_up4, 4, 1, 24},
        {22050, rateconv_up2, 2, 1, 24},        {48000, rateconv_down147, 147, 160, 20},
        {44100, rateconv_lp1, 1, 1, 32},
    };
    c->weights = nullptr;
    c->phases = 1;
    c->taps = 2;
    c->step_whole = 1;
    c->step_part = 0;
    for (const Rate& r : kRates) {
        if (r.rate != stream_rate) continue;
        c->weights = r.weights;
        c->phases = r.L;
        c->taps = r.K;
        c->step_whole = r.M / r.L;
        c->step_part = r.M % r.L;
    }
    /* silence before the first input: the K/2 - 1 inputs before it */
    c->fill = c->taps / 2 - 1;
    for (int i = 0; i < c->fill; i++) c->hist[i] = 0;
    c->at = c->fill;
    c->phase = 0;
    c->left = 0;
    c->finishing = 0;
}

int rateconv_active(const rate_converter* c) { return c->weights != nullptr; }

int rateconv_run(rate_converter* c, const int16_t* in, int n, int16_t* out, int room, int* consumed) {
    const int half = c->taps / 2;
    int i = 0, k = 0;
    for (;;) {
        while (c->at + half < c->fill) {
            if (k == room) goto full;
            out[k++] = Output(c);
            Advance(c);
        }
        if (i == n) break;
        if (c->fill == kCapacity) Compact(c);
        int take = kCapacity - c->fill;
        if (take > n - i) take = n - i;
        for (int j = 0; j < take; j++) c->hist[c->fill + j] = in[i + j];
        c->fill += take;
        i += take;
    }
full:
    *consumed = i;
    return k;
}

int rateconv_finish(rate_converter* c, int16_t* out, int room) {
    const int half = c->taps / 2;
    if (!c->finishing) {
        c->finishing = 1;
        /* the outputs whose positions lie before the end of the input: at the last input or before */
        const int last = c->fill - 1;
        int32_t at = c->at, phase = c->phase;
        c->left = 0;
        while (at <= last) {
            c->left++;
            at += c->step_whole;
            phase += c->step_part;
            if (phase >= c->phases) {
                phase -= c->phases;
                at++;
            }
        }
        if (c->fill + half > kCapacity) Compact(c);
        for (int j = 0; j < half; j++) c->hist[c->fill + j] = 0;
        c->fill += half;
    }
    int k = 0;
    while (c->left > 0 && k < room) {
        out[k++] = Output(c);
        Advance(c);
        c->left--;
    }
    return k;
}

} // extern "C"
