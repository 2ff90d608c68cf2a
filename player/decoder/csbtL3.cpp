/* Layer III's synthesis: one call per granule, 18 rows of 32 Q24.8 ints (the hybrid filter bank's
 * output yout, both channels already combined, handed over through sbt's float pointer), 144
 * samples of one channel out, in fixed point through fdct8fx_q and window8_fx on the Q24.8 ring (formats in fixed_t.h). The position vbuf_pos is the
 * one the float path uses; only one of the two runs in a stream.
 *
 * The window's sums are 64-bit so that no sum can wrap. For a granule whose ring values are all
 * small enough that no sum can leave the 32-bit range, the same products summed in 32 bits give
 * the same sums: that granule takes a 32-bit window on an unwrapped copy of the ring (each block
 * stored twice, 128 entries apart, so that no index needs reducing), without limiting the samples
 * when no sum can reach full scale. Any other granule takes window8_fx as it is. Every sample is
 * limited to -32768..32767 where it could leave that range. */
#include "player/decoder/csbtL3.h"
#include "player/decoder/csbt.h"
#include "player/decoder/fixed_t.h"

namespace {

/* |v| - 1 for v < 0 and v itself otherwise (v ^ (v >> 31), the shift done through unsigned), so
 * that |v| is at most this plus 1. */
inline unsigned magnitude_bits(int v)
{
    const unsigned u = (unsigned)v;
    const unsigned sign = 0u - (u >> 31);
    return u ^ sign;
}

/* The largest sum of |w| over the coefficients of one output sample (16 products; 8 for the
 * middle sample). */
long long window_gain(const int* w)
{
    long long worst = 0;
    for (int n = 0; n < 4; n++) {
        long long g = 0;
        for (int i = 0; i < 16; i++) {
            const long long c = w[64 * n + i];
            g += c < 0 ? -c : c;
        }
        worst = g > worst ? g : worst;
    }
    long long g = 0;
    for (int i = 0; i < 8; i++) {
        const long long c = w[256 + i];
        g += c < 0 ? -c : c;
    }
    return g > worst ? g : worst;
}

/* True when, for ring values of magnitude at most m + 1, every window sum of 32-bit products has
 * a magnitude of at most limit: each product is at most |w| (m + 1) / 65536 + 1 in magnitude
 * (FixedMul floors), so a sum is at most gain (m + 1) / 65536 + 16. */
bool sums_within(long long gain, unsigned m, long long limit)
{
    const long long vmax = (long long)m + 1;
    return gain * vmax < (limit - 16) * 65536LL;
}

/* The three ways of summing a window's products. Narrow: 32 bits, for granules whose sums provably
 * fit (the sum is then exact), the sample limited; Narrow16: the same for granules whose sums
 * provably stay below 2^23 (full scale in Q24.8), where the sample needs no limiting. Wide: 64
 * bits, as window8_fx does. Integer sums do not depend on the order of their terms, and all limit
 * alike where a sample can leave the range, so all give window8_fx's samples. */
template <bool limited>
struct NarrowSumOf {
    unsigned s = 0;
    void add(int t) { s += (unsigned)t; }
    void sub(int t) { s -= (unsigned)t; }
    short sample() const
    {
        const int v = (int)s >> kFxDataFrac; /* floor(s / 256): GCC's >> of an int is arithmetic */
        if (!limited) {
            return (short)v;
        }
        return (short)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
};
using NarrowSum = NarrowSumOf<true>;
using Narrow16Sum = NarrowSumOf<false>;

struct WideSum {
    long long s = 0;
    void add(int t) { s += t; }
    void sub(int t) { s -= t; }
    short sample() const { return fx_sample(s); }
};

/* window8_fx on the unwrapped ring: v points at the block's position, indices run up to 124 past
 * it. The products are window8_fx's; each sum is formed on its own and the loops are unrolled, so
 * that every index is a constant and the sum stays in registers. */
template <typename Sum>
void window8_unwrapped(const int* v, short* pcm)
{
    const int* w = wincoeffx;
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(fx_mul(w[2 * i], v[4 + 16 * i]));
            s.sub(fx_mul(w[2 * i + 1], v[12 + 16 * i]));
        }
        pcm[0] = s.sample();
    }
#pragma GCC unroll 3
    for (int n = 1; n < 4; n++) {
        Sum a;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            a.add(fx_mul(w[64 * n + 2 * i], v[4 + n + 16 * i]));
            a.sub(fx_mul(w[64 * n + 2 * i + 1], v[12 - n + 16 * i]));
        }
        pcm[n] = a.sample();
        Sum b; /* sample 8 - n: the same ring entries, the row read backwards */
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            b.add(fx_mul(w[64 * n + 15 - 2 * i], v[4 + n + 16 * i]));
            b.add(fx_mul(w[64 * n + 14 - 2 * i], v[12 - n + 16 * i]));
        }
        pcm[8 - n] = b.sample();
    }
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(fx_mul(w[256 + i], v[8 + 16 * i]));
        }
        pcm[4] = s.sample();
    }
}

template <typename Sum>
void run_blocks(int (*blocks)[8], short* pcm)
{
    int ring[256];
    for (int k = 0; k < 128; k++) {
        ring[k] = ring[128 + k] = vbuffx[k];
    }
    for (int r = 0; r < 18; r++) {
        const int p = vbuf_pos;
        for (int k = 0; k < 8; k++) {
            vbuffx[p + k] = ring[p + k] = ring[128 + p + k] = blocks[r][k];
        }
        window8_unwrapped<Sum>(ring + p, pcm + 8 * r);
        vbuf_pos = (p - 8) & 127;
    }
}

void sbt_layer3(const int* rows, short* pcm)
{
    /* all 18 transforms first (they depend on the rows only), to bound the granule's ring */
    int blocks[18][8];
    unsigned m = 0; /* every value the windows read is at most m + 1 in magnitude */
    for (int r = 0; r < 18; r++) {
        fdct8fx_q(rows + 32 * r, blocks[r]);
        for (int k = 0; k < 8; k++) {
            const unsigned a = magnitude_bits(blocks[r][k]);
            m = a > m ? a : m;
        }
    }
    for (int k = 0; k < 128; k++) {
        const unsigned a = magnitude_bits(vbuffx[k]);
        m = a > m ? a : m;
    }
    if ((vbuf_pos & ~120) != 0) { /* not a position the synthesis leaves: the general window */
        for (int r = 0; r < 18; r++) {
            for (int k = 0; k < 8; k++) {
                vbuffx[vbuf_pos + k] = blocks[r][k];
            }
            window8_fx(vbuffx, vbuf_pos, pcm + 8 * r);
            vbuf_pos = (vbuf_pos - 8) & 127;
        }
    } else if (sums_within(window_gain(wincoeffx), m, (32768LL << kFxDataFrac) - 1)) {
        run_blocks<Narrow16Sum>(blocks, pcm);
    } else if (sums_within(window_gain(wincoeffx), m, 2147483647LL)) {
        run_blocks<NarrowSum>(blocks, pcm);
    } else {
        run_blocks<WideSum>(blocks, pcm);
    }
}

} /* namespace */
extern "C" {

void sbt_layer3_mono(float* sample, short* pcm, int)
{
    sbt_layer3(reinterpret_cast<const int*>(sample), pcm);
}

void sbt_layer3_stereo(float* sample, short* pcm, int)
{
    sbt_layer3(reinterpret_cast<const int*>(sample), pcm);
}

#define SBT_NOTHING(name) \
    void name(float*, short*, int) {}
SBT_NOTHING(sbt_mono_L3)
SBT_NOTHING(sbt_dual_L3)
SBT_NOTHING(sbt16_mono_L3)
SBT_NOTHING(sbt16_dual_L3)
SBT_NOTHING(sbt8_mono_L3)
SBT_NOTHING(sbt8_dual_L3)
SBT_NOTHING(sbtB_mono_L3)
SBT_NOTHING(sbtB_dual_L3)
SBT_NOTHING(sbtB16_mono_L3)
SBT_NOTHING(sbtB16_dual_L3)
SBT_NOTHING(sbtB8_mono_L3)
SBT_NOTHING(sbtB8_dual_L3)
#undef SBT_NOTHING

} /* extern "C" */
