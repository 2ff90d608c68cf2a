/* Layer III's synthesis: one call per granule, 18 rows of 32 Q24.8 ints (the hybrid filter bank's
 * output yout, both channels already combined, handed over through sbt's float pointer), 144
 * samples of one channel out, in fixed point through fdct8fx_q and window8_fx on the Q24.8 ring (formats in fixed_t.h). The position vbuf_pos is the
 * one the float path uses; only one of the two runs in a stream.
 *
 * The window's sums are 64-bit so that no sum can wrap. For a granule whose ring values are all
 * small enough that no sum can leave the 32-bit range, the same products summed in 32 bits give
 * the same sums, without limiting the samples when no sum can reach full scale. Every form runs
 * on a copy of the ring laid out as one straight line (run_blocks in csbtL3_ring.h), so that no
 * index needs reducing, as a loop of one tap a pass whose code fits the camera's instruction
 * cache; a granule that starts at a position the synthesis does not leave takes window8_fx block
 * by block. Every sample is limited to -32768..32767 where it could leave that range.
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
        if (!limited || v == (short)v) {
            return (short)v;
        }
        return (short)((v >> 31) ^ 32767); /* 32767 above the range, -32768 below it */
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

/* window8_fx on the unwrapped ring, rolled: v points at the block's position, indices run up to
 * 124 past it. Tap i (i = 0..7) reads the nine ring entries v[4 + 16 i .. 12 + 16 i] and the 15
 * coefficients of taps[i] and adds its 15 products to the 8 sums (two to each sample, one to
 * sample 4), so the loop's body is one tap: the 8 sums held in registers, the tap's
 * coefficients found by one pointer (the order of ScaledWindow's taps). mul(c, x) forms a product
 * from a tap coefficient and a ring value; the products are window8_fx's, and integer sums do not
 * depend on the order of their terms. One tap a pass: on the camera the pass costs a counted
 * branch (bdnz) and two pointer steps beside its 54 instructions; two taps a pass ran out of
 * registers (7% more instructions). */
template <typename Sum, typename Mul>
__attribute__((always_inline)) inline void window8_rolled(const int* v, const int (*taps)[kTapCoefs], short* pcm,
                                                          Mul mul)
{
    Sum s0, s1, s2, s3, s4, s5, s6, s7;
#pragma GCC unroll 1
    for (int i = 0; i < 8; i++) {
        const int* c = taps[i];
        const int* x = v + 16 * i;
        s0.add(mul(c[kTapS0Plus], x[4]));
        s0.sub(mul(c[kTapS0Minus], x[12]));
        s4.add(mul(c[kTapS4], x[8]));
        const int* r = c + kTapRow;
        s1.add(mul(r[0], x[5]));
        s1.sub(mul(r[1], x[11]));
        s7.add(mul(r[2], x[5]));
        s7.add(mul(r[3], x[11]));
        s2.add(mul(r[4], x[6]));
        s2.sub(mul(r[5], x[10]));
        s6.add(mul(r[6], x[6]));
        s6.add(mul(r[7], x[10]));
        s3.add(mul(r[8], x[7]));
        s3.sub(mul(r[9], x[9]));
        s5.add(mul(r[10], x[7]));
        s5.add(mul(r[11], x[9]));
    }
    pcm[0] = s0.sample();
    pcm[1] = s1.sample();
    pcm[2] = s2.sample();
    pcm[3] = s3.sample();
    pcm[4] = s4.sample();
    pcm[5] = s5.sample();
    pcm[6] = s6.sample();
    pcm[7] = s7.sample();
}

/* The products of the windows: the one-multiply product of a tap and a scaled value, or FixedMul's
 * product of the coefficient itself (the tap shifted back, exactly) and the value as it is. */
struct ScaledProduct {
    int operator()(int c, int x) const { return fx_mul_high(c, x); }
};
struct PlainProduct {
    int back; /* 16 - value_shift: the taps' shift */
    int operator()(int c, int x) const { return fx_mul(c >> back, x); }
};

} // namespace

namespace l3_synth {

ScaledWindow scaled_window;

const ScaledWindow& scaled_window_make()
{
    ScaledWindow& t = scaled_window;
    if (t.made) {
        /* only the 72 coefficients that the window reads need to be the same (a check of all 264
         * would cost this granule a tenth of its windows); from holds them in a row, window_coef's
         * order */
        unsigned changed = 0;
        const int* a = t.from;
#pragma GCC unroll 4
        for (int i = 0; i < 16; i++) {
            changed |= (unsigned)(a[i] ^ wincoeffx[i]) | (unsigned)(a[16 + i] ^ wincoeffx[64 + i]) |
                       (unsigned)(a[32 + i] ^ wincoeffx[128 + i]) | (unsigned)(a[48 + i] ^ wincoeffx[192 + i]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 8; i++) {
            changed |= (unsigned)(a[64 + i] ^ wincoeffx[256 + i]);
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
    auto scaled = [shift](int k) { return (int)((unsigned)wincoeffx[k] << shift); };
    for (int i = 0; i < 8; i++) {
        int* c = t.taps[i];
        c[kTapS0Plus] = scaled(2 * i);
        c[kTapS0Minus] = scaled(2 * i + 1);
        c[kTapS4] = scaled(256 + i);
        for (int n = 1; n < 4; n++) {
            int* r = c + kTapRow + 4 * (n - 1);
            r[0] = scaled(64 * n + 2 * i);
            r[1] = scaled(64 * n + 2 * i + 1);
            r[2] = scaled(64 * n + 15 - 2 * i);
            r[3] = scaled(64 * n + 14 - 2 * i);
        }
    }
    t.value_shift = 16 - shift;
    t.gain = window_gain(wincoeffx);
    for (int k = 0; k < kWindowCoefs; k++) {
        t.from[k] = window_coef(wincoeffx, k);
    }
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
    const int (*taps)[kTapCoefs] = sw.taps;
    if (sums_within(gain, m, 2147483647LL)) {
        const bool full = !sums_within(gain, m, (32768LL << kFxDataFrac) - 1);
        if (!values_scale(m, sw.value_shift)) {
            const PlainProduct plain{16 - sw.value_shift};
            if (full) {
                run_blocks(blocks, pcm, 0, [taps, plain](const int* v, short* out) {
                    window8_rolled<NarrowSum>(v, taps, out, plain);
                });
            } else {
                run_blocks(blocks, pcm, 0, [taps, plain](const int* v, short* out) {
                    window8_rolled<Narrow16Sum>(v, taps, out, plain);
                });
            }
        } else if (full) {
            run_blocks(blocks, pcm, sw.value_shift, [taps](const int* v, short* out) {
                window8_rolled<NarrowSum>(v, taps, out, ScaledProduct{});
            });
        } else {
            run_blocks(blocks, pcm, sw.value_shift, [taps](const int* v, short* out) {
                window8_rolled<Narrow16Sum>(v, taps, out, ScaledProduct{});
            });
        }
    } else {
        const PlainProduct plain{16 - sw.value_shift};
        run_blocks(blocks, pcm, 0, [taps, plain](const int* v, short* out) {
            window8_rolled<WideSum>(v, taps, out, plain);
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
