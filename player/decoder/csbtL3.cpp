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
 * limited to -32768..32767 where it could leave that range.
 *
 * The 32-bit window forms each product with one high-word multiply: with the coefficients stored
 * shifted left by s and the copied ring's values by 16 - s (both still inside 32 bits, which the
 * granule's bound decides), the high word of the 64-bit product is floor(w v / 2^16), FixedMul's
 * product, where FixedMul needs both words of the product and a shift to join them.
 *
 * On the host the table of host_simd.h may hand the whole granule to the host's vector code
 * (host/csbtL3_sse2.cpp, host/csbtL3_avx2.cpp), which gives the same samples. */
#include "player/decoder/csbtL3.h"
#include "player/decoder/csbtL3_ring.h"
#include "player/decoder/host_simd.h"

namespace {

using namespace l3_synth;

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

/* FixedMul's product of w 2^s and v 2^(16 - s) (both inside 32 bits): the product's high word,
 * floor(w v 2^16 / 2^32). One multiply (mulhw) on the camera. */
inline int fx_mul_high(int ws, int vs)
{
    return (int)(((long long)ws * (long long)vs) >> 32);
}

/* window8_fx on the unwrapped ring: v points at the block's position, indices run up to 124 past
 * it. The products are window8_fx's (scaled: formed by fx_mul_high from w and v shifted as
 * ScaledWindow says); each sum is formed on its own and the loops are unrolled, so that every
 * index is a constant and the sum stays in registers. */
template <typename Sum, bool scaled>
void window8_unwrapped(const int* v, const int* w, short* pcm)
{
    auto mul = [](int a, int b) { return scaled ? fx_mul_high(a, b) : fx_mul(a, b); };
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(mul(w[2 * i], v[4 + 16 * i]));
            s.sub(mul(w[2 * i + 1], v[12 + 16 * i]));
        }
        pcm[0] = s.sample();
    }
#pragma GCC unroll 3
    for (int n = 1; n < 4; n++) {
        Sum a;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            a.add(mul(w[64 * n + 2 * i], v[4 + n + 16 * i]));
            a.sub(mul(w[64 * n + 2 * i + 1], v[12 - n + 16 * i]));
        }
        pcm[n] = a.sample();
        Sum b; /* sample 8 - n: the same ring entries, the row read backwards */
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            b.add(mul(w[64 * n + 15 - 2 * i], v[4 + n + 16 * i]));
            b.add(mul(w[64 * n + 14 - 2 * i], v[12 - n + 16 * i]));
        }
        pcm[8 - n] = b.sample();
    }
    {
        Sum s;
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            s.add(mul(w[256 + i], v[8 + 16 * i]));
        }
        pcm[4] = s.sample();
    }
}

} // namespace

namespace l3_synth {

ScaledWindow scaled_window;

const ScaledWindow& scaled_window_make()
{
    ScaledWindow& t = scaled_window;
    if (t.made) {
        /* only the 72 coefficients that the window reads need to be the same (a check of all 264
         * would cost this granule a tenth of its windows) */
        unsigned changed = 0;
        for (int n = 0; n < 5; n++) {
            const int* a = t.from + 64 * n;
            const int* b = wincoeffx + 64 * n;
            for (int i = 0; i < (n < 4 ? 16 : 8); i++) {
                changed |= (unsigned)(a[i] ^ b[i]);
            }
        }
        if (changed == 0) {
            return t;
        }
    }
    unsigned m = 0;
    for (int i = 0; i < 264; i++) {
        const unsigned a = magnitude_bits(wincoeffx[i]);
        m = a > m ? a : m;
    }
    int shift = 16; /* |w| <= m + 1 and (m + 1) 2^shift <= 2^31 - 1 */
    while (shift > 0 && ((unsigned long long)m + 1) << shift > 2147483647ULL) {
        shift--;
    }
    for (int i = 0; i < 264; i++) {
        t.w[i] = (int)((unsigned)wincoeffx[i] << shift);
    }
    t.value_shift = 16 - shift;
    t.gain = window_gain(wincoeffx);
    __builtin_memcpy(t.from, wincoeffx, sizeof t.from);
    t.version++;
    t.made = true;
    return t;
}


/* The camera's windows: the general window where the position is not one the synthesis leaves,
 * else the 32-bit window (one-multiply products where the values scale) where every sum provably
 * fits, the 64-bit one where not. */
void windows(int (*blocks)[8], unsigned m, short* pcm)
{
    if ((vbuf_pos & ~120) != 0) { /* not a position the synthesis leaves: the general window */
        for (int r = 0; r < 18; r++) {
            for (int k = 0; k < 8; k++) {
                vbuffx[vbuf_pos + k] = blocks[r][k];
            }
            window8_fx(vbuffx, vbuf_pos, pcm + 8 * r);
            vbuf_pos = (vbuf_pos - 8) & 127;
        }
        return;
    }
    scaled_window_make();
    const ScaledWindow& sw = scaled_window; /* the static itself: its address is a constant */
    const long long gain = sw.gain;
    if (sums_within(gain, m, 2147483647LL)) {
        const bool full = !sums_within(gain, m, (32768LL << kFxDataFrac) - 1);
        if (!values_scale(m, sw.value_shift)) {
            if (full) {
                run_blocks(blocks, pcm, 0, [](const int* v, short* out) {
                    window8_unwrapped<NarrowSum, false>(v, wincoeffx, out);
                });
            } else {
                run_blocks(blocks, pcm, 0, [](const int* v, short* out) {
                    window8_unwrapped<Narrow16Sum, false>(v, wincoeffx, out);
                });
            }
        } else if (full) {
            run_blocks(blocks, pcm, sw.value_shift, [](const int* v, short* out) {
                window8_unwrapped<NarrowSum, true>(v, scaled_window.w, out);
            });
        } else {
            run_blocks(blocks, pcm, sw.value_shift, [](const int* v, short* out) {
                window8_unwrapped<Narrow16Sum, true>(v, scaled_window.w, out);
            });
        }
    } else {
        run_blocks(blocks, pcm, 0, [](const int* v, short* out) {
            window8_unwrapped<WideSum, false>(v, wincoeffx, out);
        });
    }
}

} // namespace l3_synth

namespace {

void sbt_layer3(const int* rows, short* pcm)
{
    if (const auto host = host_simd::paths().sbt_layer3) {
        host(rows, pcm);
        return;
    }
    /* all 18 transforms first (they depend on the rows only), to bound the granule's ring */
    int blocks[18][8];
    for (int r = 0; r < 18; r++) {
        fdct8fx_q(rows + 32 * r, blocks[r]);
    }
    l3_synth::windows(blocks, l3_synth::granule_bound(blocks), pcm);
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
