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
 * 44.1 kHz streams of Layers I and II (L = M = 1) take the symmetric 39-tap band-edge low-pass, whose weights are
 * constants of the code: pairs of inputs the same distance from the centre are added before their
 * one product, a multiply by an immediate.
 *
 * Sums: every row's absolute sum is below 2^16 in Q14 (rategen checks it), so a sum of products
 * of 16-bit samples stays inside 31 bits; the result is rounded to nearest and limited to 16 bits
 * (a filter's overshoot on full-scale steps). Per output: K multiply-adds (24; 16 at 48 kHz; 20
 * at 44.1 kHz), the phase step and the limit; per input: one copy; the history is moved down once
 * in about RATECONV_HOLD inputs. No routine is called. */
#include "player/playback/rate_convert.h"

/* The copies and the clearing of the history stay loops: no library routine is called. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

constexpr int kCapacity = RATECONV_MAX_TAPS + RATECONV_HOLD;

/* The 44.1 kHz low-pass: the centre weight, then those 1 ... 19 samples away. */
constexpr int16_t kLowPass[RATECONV_LP1_TAPS / 2] = {
#include "rate_lp1.inc"
};

/* The outputs whose K/2 inputs past them are in the history, at most room: the converter's
 * position held in locals, the row of weights followed from phase to phase. Sym: the 44.1 kHz
 * low-pass, whose pairs of inputs the same distance from the centre share one product. */
template <int K, bool Sym>
int Emit(rate_converter* c, int16_t* out, int room) {
    const int16_t* const hist = c->hist;
    const int16_t* const weights = c->weights;
    const int32_t limit = c->fill - K / 2, phases = c->phases, whole = c->step_whole, part = c->step_part;
    int32_t at = c->at, phase = c->phase;
    const int16_t* w = weights + phase * K;
    int k = 0;
    while (at < limit && k < room) {
        int32_t acc;
        if (Sym) {
            const int16_t* x = hist + at;
            acc = (int32_t)kLowPass[0] * x[0];
#pragma GCC unroll 32
            for (int j = 1; j < K / 2; j++) acc += (int32_t)kLowPass[j] * (x[-j] + x[j]);
        } else {
            const int16_t* x = hist + at - K / 2 + 1;
            acc = 0;
#pragma GCC unroll 32
            for (int j = 0; j < K; j++) acc += (int32_t)w[j] * x[j];
        }
        const int32_t v = (acc + (1 << 13)) >> 14;
        out[k++] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        if (!Sym) {
            at += whole;
            phase += part;
            w += part * K;
            if (phase >= phases) {
                phase -= phases;
                w -= phases * K;
                at++;
            }
        } else {
            at++;
        }
    }
    c->at = at;
    c->phase = phase;
    return k;
}

int Outputs(rate_converter* c, int16_t* out, int room) {
    switch (c->taps) {
    case 24: return Emit<24, false>(c, out, room);
    case 16: return Emit<16, false>(c, out, room);
    default: return Emit<RATECONV_LP1_TAPS, true>(c, out, room);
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

int rateconv_band(uint32_t stream_rate) { return stream_rate == 44100u || stream_rate == 48000u ? 5282 : 0; }

void rateconv_init(rate_converter* c, uint32_t stream_rate, int band_cut) {
    struct Rate {
        uint32_t rate;
        const int16_t* weights;
        int32_t L, M, K;
        int32_t cut; /* 1: the filter for a stream whose band the decoder cut, 0: for the others */
    };
    /* L / M = 44100 / rate, reduced */
    static const Rate kRates[] = {
        {8000, rateconv_up441, 441, 80, 24, -1},   {16000, rateconv_up441, 441, 160, 24, -1},
        {32000, rateconv_up441, 441, 320, 24, -1}, {12000, rateconv_up147, 147, 40, 24, -1},
        {24000, rateconv_up147, 147, 80, 24, -1},  {11025, rateconv_up4, 4, 1, 24, -1},
        {22050, rateconv_up2, 2, 1, 24, -1},       {48000, rateconv_down147, 147, 160, 16, 0},
        {48000, rateconv_down147c, 147, 160, 16, 1}, {44100, kLowPass, 1, 1, RATECONV_LP1_TAPS, 0},
    };
    band_cut = band_cut ? 1 : 0;
    c->weights = nullptr;
    c->phases = 1;
    c->taps = 2;
    c->step_whole = 1;
    c->step_part = 0;
    for (const Rate& r : kRates) {
        if (r.rate != stream_rate || (r.cut >= 0 && r.cut != band_cut)) continue;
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
    c->finishing = 0;
}

int rateconv_active(const rate_converter* c) { return c->weights != nullptr; }

int rateconv_run(rate_converter* c, const int16_t* in, int n, int16_t* out, int room, int* consumed) {
    int i = 0, k = 0;
    for (;;) {
        k += Outputs(c, out + k, room - k);
        if (k == room || i == n) break;
        if (c->fill == kCapacity) Compact(c);
        int take = kCapacity - c->fill;
        if (take > n - i) take = n - i;
        for (int j = 0; j < take; j++) c->hist[c->fill + j] = in[i + j];
        c->fill += take;
        i += take;
    }
    *consumed = i;
    return k;
}

int rateconv_finish(rate_converter* c, int16_t* out, int room) {
    if (!c->finishing) {
        /* silence for the K/2 inputs past the last: the outputs made then are those whose
         * positions lie at the last input or before it */
        c->finishing = 1;
        const int half = c->taps / 2;
        if (c->fill + half > kCapacity) Compact(c);
        for (int j = 0; j < half; j++) c->hist[c->fill + j] = 0;
        c->fill += half;
    }
    return Outputs(c, out, room);
}

} // extern "C"
