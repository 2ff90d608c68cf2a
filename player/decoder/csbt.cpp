/* The quarter-rate synthesis of Layers I and II (fixed point), its initialisation and the
 * routine table. Each row of 64 words (one time slot; element k is subband k, or in two-channel
 * streams element 2k + c is subband k of channel c, two channels averaged) goes through an
 * 8-point transform into the ring of 128 values at vbuf_pos, the 8-point window forms 8 samples,
 * and the position steps back by 8 (0, 120, 112, ..., 8, 0). Ring and position persist across
 * frames until sbt_init.
 *
 * Number formats. The rows hold the Layer I/II samples of cup.h: value x 2^11 in units of 16-bit
 * PCM, below 2^27.5 in magnitude. The transform keeps that format with its coefficients
 * 0.5 / cos(...) in Q3.29 (rounded from double precision; products floor(x c / 2^29)): no value
 * inside it exceeds eight times the largest input (the largest sum of coefficient magnitudes of
 * any of its intermediate values is 8), below 2^30.5. The window takes the high word of each
 * 32 x 32-bit product of a ring value and a coefficient in Q2.30 (the window coefficients are
 * multiples of 2^-16, so exact), giving products in units of 2^-9 PCM; the sum of the 16
 * coefficient magnitudes of one sample is at most 2.73, so a sum stays below 2^30. The sum
 * starts at half a unit of the output (rounding to nearest) plus the mean of its 16 floored
 * products, and is shifted down and limited to -32768..32767.
 *
 * On the host the table of host_simd.h may hand the rows to the host's vector code
 * (host/csbt_sse2.cpp, host/csbt_avx2.cpp, through csbt_l12.h), which gives the same samples and
 * leaves the same ring and position. */
#include "player/decoder/csbt.h"
#include "player/decoder/cdct.h"
#include "player/decoder/csbt_l12.h"
#include "player/decoder/cup.h"
#include "player/decoder/cwinm.h"
#include "player/decoder/fixed_t.h"

extern "C" {

float vbuf[512];
int vbuf_pos;
int gencoef_pending = 1;

SBT_FUNCTION sbt_table[2][3] = {
    {sbt_layer1and2_mono, sbt_layer1and2_mono, sbt_layer3_mono},
    {sbt_layer1and2_stereo, sbt_layer1and2_stereo, sbt_layer3_stereo}};

SBT_FUNCTION sbt = sbt_layer1and2_stereo;

} /* extern "C" */

#include "player/decoder/host_simd.h"
#include "platform/vxworks.h" /* the run-time library's double-precision cos and atan */

namespace l12_synth {

Synth synth;

} // namespace l12_synth

namespace {

/* the members of the state shared with the host's code (csbt_l12.h), under their own names */
int* const l12_dct = l12_synth::synth.dct;
int* const l12_win = l12_synth::synth.win;
int* const l12_ring = l12_synth::synth.ring;

/* The butterfly coefficients 0.5 / cos(pi (2p + 1) / 4n), n = 16, 8, 4, 2, 1, in double precision
 * and rounded, and their Q16.16 copies (truncated toward zero). */
void gencoef(void)
{
    float* c = dct_coef_addr();
    int* cfx = dct_coef_addrfx();
    double pi = 4.0 * atan(1.0);
    int k = 0;
    for (int n = 16; n > 0; n /= 2) {
        for (int p = 0; p < n; p++) {
            double t = (pi / (4 * n)) * (2 * p + 1);
            const double v = 0.5 / cos(t);
            c[k] = (float)v;
            cfx[k] = fx_from_float(c[k]);
            if (k >= 24) {
                l12_dct[k - 24] = (int)(v * 536870912.0 + 0.5);
            }
            k++;
        }
    }
}

/* The order of the window's terms: sample 0 (w[2i], -w[2i + 1]), then for n = 1..3 samples n
 * and 8 - n together (w[64n + 2i], -w[64n + 2i + 1], w[64n + 15 - 2i], w[64n + 14 - 2i]), then
 * sample 4 (w[256 + i]); i = 0..7 within each. */
void build_window(const int* wfx)
{
    int* o = l12_win;
    for (int i = 0; i < 8; i++) {
        *o++ = wfx[2 * i] * 16384;
        *o++ = -wfx[2 * i + 1] * 16384;
    }
    for (int n = 1; n < 4; n++) {
        for (int i = 0; i < 8; i++) {
            *o++ = wfx[64 * n + 2 * i] * 16384;
            *o++ = -wfx[64 * n + 2 * i + 1] * 16384;
            *o++ = wfx[64 * n + 15 - 2 * i] * 16384;
            *o++ = wfx[64 * n + 14 - 2 * i] * 16384;
        }
    }
    for (int i = 0; i < 8; i++) {
        *o++ = wfx[256 + i] * 16384;
    }
    l12_synth::synth.version++;
}

/* Sums wrap through unsigned arithmetic (they cannot, for the decoder's samples: see above), so
 * that no input of these exported routines is undefined. */
__attribute__((always_inline)) inline int add(int a, int b)
{
    return (int)((unsigned)a + (unsigned)b);
}
__attribute__((always_inline)) inline int sub(int a, int b)
{
    return (int)((unsigned)a - (unsigned)b);
}
__attribute__((always_inline)) inline int mul_q29(int x, int c)
{
    return (int)(unsigned)(unsigned long long)(((long long)x * c) >> 29);
}
__attribute__((always_inline)) inline int mul_hi(int x, int w)
{
    return (int)(((long long)x * w) >> 32);
}

/* The 8-point transform of the float fdct8, step for step, into the ring at v and v + 128. */
__attribute__((always_inline)) inline void dct8_l12(const int* x, int* v)
{
    const int* k = l12_dct;
    int s1[8], s2[8], s3[8];
    for (int p = 0; p < 4; p++) {
        s1[p] = add(x[p], x[7 - p]);
        s1[4 + p] = mul_q29(sub(x[p], x[7 - p]), k[p]);
    }
    for (int g = 0; g < 8; g += 4) {
        for (int q = 0; q < 2; q++) {
            s2[g + q] = add(s1[g + q], s1[g + 3 - q]);
            s2[g + 2 + q] = mul_q29(sub(s1[g + q], s1[g + 3 - q]), k[4 + q]);
        }
    }
    for (int g = 0; g < 8; g += 2) {
        s3[g] = add(s2[g], s2[g + 1]);
        s3[g + 1] = mul_q29(sub(s2[g], s2[g + 1]), k[6]);
    }
    /* recombination in groups of 4 (s4), then of the 8 */
    const int s4_4 = s3[4], s4_5 = add(s3[6], s3[7]), s4_6 = s3[5], s4_7 = s3[7];
    int c[8];
    c[0] = s3[0];
    c[2] = add(s3[2], s3[3]);
    c[4] = s3[1];
    c[6] = s3[3];
    c[1] = add(s4_4, s4_5);
    c[3] = add(s4_5, s4_6);
    c[5] = add(s4_6, s4_7);
    c[7] = s4_7;
    for (int i = 0; i < 8; i++) {
        v[i] = v[128 + i] = c[i];
    }
}

__attribute__((always_inline)) inline short to_pcm(unsigned sum)
{
    const int s = (int)sum >> 9;
    return (short)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

/* The 8-point window on the unwrapped ring at v (the block's position): every index a constant,
 * both samples of a pair from one load of their 16 ring values. */
__attribute__((always_inline)) inline void window8_l12(const int* v, short* pcm)
{
    const int* w = l12_win;
    const unsigned round16 = 256 + 8, round8 = 256 + 4;
    {
        unsigned s = round16;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s += (unsigned)mul_hi(v[4 + 16 * i], w[2 * i]);
            s += (unsigned)mul_hi(v[12 + 16 * i], w[2 * i + 1]);
        }
        pcm[0] = to_pcm(s);
    }
#pragma GCC unroll 3
    for (int n = 1; n < 4; n++) {
        const int* wn = w + 16 + 32 * (n - 1);
        unsigned a = round16, b = round16;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            const int x = v[4 + n + 16 * i], y = v[12 - n + 16 * i];
            a += (unsigned)mul_hi(x, wn[4 * i]);
            a += (unsigned)mul_hi(y, wn[4 * i + 1]);
            b += (unsigned)mul_hi(x, wn[4 * i + 2]);
            b += (unsigned)mul_hi(y, wn[4 * i + 3]);
        }
        pcm[n] = to_pcm(a);
        pcm[8 - n] = to_pcm(b);
    }
    {
        unsigned s = round8;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s += (unsigned)mul_hi(v[8 + 16 * i], w[112 + i]);
        }
        pcm[4] = to_pcm(s);
    }
}

template <bool two_channels>
void sbt_l12(const l12_word* rows, short* pcm, int n)
{
    if (const auto host = host_simd::paths().sbt_l12) {
        if (host((const int*)rows, pcm, n, two_channels)) {
            return;
        }
    }
    for (int r = 0; r < n; r++) {
        const l12_word* row = rows + 64 * r;
        int x[8];
        for (int k = 0; k < 8; k++) {
            x[k] = two_channels ? add(row[2 * k], row[2 * k + 1]) >> 1 : row[k];
        }
        const int p = vbuf_pos & 120;
        dct8_l12(x, l12_ring + p);
        window8_l12(l12_ring + p, pcm + 8 * r);
        vbuf_pos = (p - 8) & 127;
    }
}

} /* namespace */

extern "C" {

void sbt_init(void)
{
    if (gencoef_pending) {
        gencoef();
        gencoef_pending = 0;
    }
    for (int i = 0; i < 512; i++) {
        vbuf[i] = 0.0f;
        vbuffx[i] = 0;
    }
    vbuf_pos = 0;
    for (int i = 0; i < 264; i++) {
        wincoeffx[i] = fx_from_float(wincoef[i]);
    }
    for (int i = 0; i < 256; i++) {
        l12_ring[i] = 0;
    }
    build_window(wincoeffx);
}

void sbt_layer1and2_mono(float* sample, short* pcm, int n)
{
    sbt_l12<false>((const l12_word*)sample, pcm, n);
}

void sbt_layer1and2_stereo(float* sample, short* pcm, int n)
{
    sbt_l12<true>((const l12_word*)sample, pcm, n);
}

} /* extern "C" */
