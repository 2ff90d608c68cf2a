/* The host's AVX2 hybrid filter bank (hwin.cpp's eight lowest subbands): one subband a lane.
 * The spectral lines of subband sb are x[18 sb + k]; here they are turned into eighteen vectors
 * U[k] whose lane sb is that line, the transform runs on the vectors exactly as the plain code
 * runs on one subband's lines, and the output rows y[32 t .. 32 t + 7] come out as one vector
 * per time slot. Every product is fx_mul30's, floor((c x + 2^29) / 2^30), from the signed
 * 32 x 32 -> 64-bit multiply of the even lanes and of the odd lanes; sums wrap modulo 2^32 as the
 * plain code's do (which never wrap: the lines are limited as there).
 * Compiled for AVX2 (this file only). Module code of the player's MPEG audio decoder (host build
 * only). */
#include <immintrin.h>

#include "player/decoder/host/wing.h"

#include "player/decoder/fixed_t.h"
#include "player/decoder/hwin.h"
#include "player/decoder/mdct.h"


namespace {

typedef __m256i V;

inline V add(V a, V b) { return _mm256_add_epi32(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
inline V half(V a) { return _mm256_srai_epi32(a, 1); } /* floor(a / 2), as >> 1 */

/* fx_mul30 by lane: ce holds the coefficients of the even lanes in the low words of the 64-bit
 * lanes, co those of the odd lanes. The even products' bits 30..61 are shifted down into the low
 * words, the odd products' up into the high words. */
inline V mul30(V ce, V co, V x) {
    const V round = _mm256_set1_epi64x(1 << 29);
    const V e = _mm256_add_epi64(_mm256_mul_epi32(x, ce), round);
    const V o = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), co), round);
    return _mm256_blend_epi32(_mm256_srli_epi64(e, 30), _mm256_slli_epi64(o, 2), 0xAA);
}

/* fx_mul30 of one coefficient and eight values. */
inline V mulc(int c, V x) {
    const V v = _mm256_set1_epi32(c);
    return mul30(v, v, x);
}

/* Rows r[0..7] of eight values to their columns, in place. */
__attribute__((always_inline)) inline void transpose8(V* r) {
    const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

/* Two 64-bit words, p's in the low half, q's in the high half. */
__attribute__((always_inline)) inline V pair(const int* p, const int* q) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64((const __m128i*)p)),
                                   _mm_loadl_epi64((const __m128i*)q), 1);
}

/* The eight subbands of 18 lines at base to 18 vectors: U[k] lane sb = base[18 sb + k]. */
__attribute__((always_inline)) inline void load_columns(const int* base, V* U) {
    #pragma GCC unroll 18
    for (int blk = 0; blk < 16; blk += 8) {
        #pragma GCC unroll 18
        for (int sb = 0; sb < 8; sb++) U[blk + sb] = _mm256_loadu_si256((const V*)(base + 18 * sb + blk));
        transpose8(U + blk);
    }
    /* lines 16 and 17 as 64-bit words q[sb]: v0 = q0 q1 | q4 q5, v1 = q2 q3 | q6 q7 */
    const int* b = base + 16;
    const __m256 v0 = _mm256_castsi256_ps(_mm256_unpacklo_epi64(pair(b, b + 72), pair(b + 18, b + 90)));
    const __m256 v1 = _mm256_castsi256_ps(_mm256_unpacklo_epi64(pair(b + 36, b + 108), pair(b + 54, b + 126)));
    U[16] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
    U[17] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
}

/* The inverse of load_columns for the subbands sb < n (n <= 8): base[18 sb + k] = U[k] lane sb. */
__attribute__((always_inline)) inline void store_columns(int* base, const V* U, int n) {
    #pragma GCC unroll 18
    for (int blk = 0; blk < 16; blk += 8) {
        V r[8];
        #pragma GCC unroll 18
        for (int k = 0; k < 8; k++) r[k] = U[blk + k];
        transpose8(r);
        #pragma GCC unroll 18
        for (int sb = 0; sb < (n < 8 ? n : 8); sb++) _mm256_storeu_si256((V*)(base + 18 * sb + blk), r[sb]);
    }
    /* lines 16 and 17: h[sb / 2] holds the 64-bit words of subbands sb & ~1 and sb | 1 */
    const V v0 = _mm256_unpacklo_epi32(U[16], U[17]); /* q0 q1 | q4 q5 */
    const V v1 = _mm256_unpackhi_epi32(U[16], U[17]); /* q2 q3 | q6 q7 */
    const __m128i h[4] = {_mm256_castsi256_si128(v0), _mm256_castsi256_si128(v1), _mm256_extracti128_si256(v0, 1),
                          _mm256_extracti128_si256(v1, 1)};
    if (n >= 8) {
        #pragma GCC unroll 18
        for (int sb = 0; sb < 8; sb += 2) {
            _mm_storel_epi64((__m128i*)(base + 18 * sb + 16), h[sb >> 1]);
            _mm_storeh_pi((__m64*)(base + 18 * sb + 34), _mm_castsi128_ps(h[sb >> 1]));
        }
        return;
    }
    #pragma GCC unroll 18
    for (int sb = 0; sb < n; sb++) {
        int* to = base + 18 * sb + 16;
        if (sb & 1)
            _mm_storeh_pi((__m64*)to, _mm_castsi128_ps(h[sb >> 1]));
        else
            _mm_storel_epi64((__m128i*)to, h[sb >> 1]);
    }
}

/* The transform's inputs limited to +-kFxLineLimit, as the plain code limits them. */
__attribute__((always_inline)) inline void limit_lines(V* u) {
    const V hi = _mm256_set1_epi32(kFxLineLimit), lo = _mm256_set1_epi32(-kFxLineLimit);
    #pragma GCC unroll 18
    for (int k = 0; k < 18; k++) u[k] = _mm256_min_epi32(_mm256_max_epi32(u[k], lo), hi);
}

__attribute__((always_inline)) inline V dot4(const int* k, const V* a) {
    return add(add(add(mulc(k[0], a[0]), mulc(k[1], a[1])), mulc(k[2], a[2])), mulc(k[3], a[3]));
}

/* imdct18 (mdct.cpp) on eight subbands: the same steps, the same products. */
__attribute__((always_inline)) inline void imdct18_v(V* u) {
    const int* w = mdct18wfx;
    const int* w2 = mdct18w2fx;
    V a[19];
    #pragma GCC unroll 18
    for (int i = 0; i < 4; i++) {
        const V A = mulc(w[i], u[i]);
        const V B = mulc(w[17 - i], u[17 - i]);
        const V G = mulc(w[8 - i], u[8 - i]);
        const V H = mulc(w[9 + i], u[9 + i]);
        const V e = add(A, B);
        const V d = mulc(w2[i], sub(A, B));
        const V l = add(G, H);
        const V m = mulc(w2[8 - i], sub(G, H));
        a[i] = add(e, l);
        a[5 + i] = sub(e, l);
        a[10 + i] = add(d, m);
        a[15 + i] = sub(d, m);
    }
    {
        const V A = mulc(w[4], u[4]);
        const V B = mulc(w[13], u[13]);
        a[4] = add(A, B);
        a[14] = mulc(w2[4], sub(A, B));
    }
    const int(*K)[4] = coeffx;
    V t;
#define R(p, e, q, r, s)  \
    u[p] = sub((e), u[q]); \
    t = sub(u[q], u[r]);   \
    u[q] = t;              \
    u[s] = sub(u[s], t);
    u[0] = half(add(add(add(add(a[0], a[1]), a[2]), a[3]), a[4]));
    u[1] = half(add(add(add(add(a[10], a[11]), a[12]), a[13]), a[14]));
    u[2] = dot4(K[1], a + 5);
    R(3, dot4(K[1], a + 15), 1, 0, 2)
    u[4] = sub(dot4(K[2], a + 0), a[4]);
    R(5, sub(dot4(K[2], a + 10), a[14]), 3, 2, 4)
    u[6] = mulc(K[3][0], sub(sub(a[5], a[7]), a[8]));
    R(7, mulc(K[3][0], sub(sub(a[15], a[17]), a[18])), 5, 4, 6)
    u[8] = add(dot4(K[4], a + 0), a[4]);
    R(9, add(dot4(K[4], a + 10), a[14]), 7, 6, 8)
    u[10] = dot4(K[5], a + 5);
    R(11, dot4(K[5], a + 15), 9, 8, 10)
    u[12] = sub(sub(half(add(add(a[0], a[2]), a[3])), a[1]), a[4]);
    R(13, sub(sub(half(add(add(a[10], a[12]), a[13])), a[11]), a[14]), 11, 10, 12)
    u[14] = dot4(K[7], a + 5);
    R(15, dot4(K[7], a + 15), 13, 12, 14)
    u[16] = add(dot4(K[8], a + 0), a[4]);
    u[17] = sub(add(dot4(K[8], a + 10), a[14]), u[15]);
    t = sub(u[15], u[14]);
    u[15] = t;
    u[16] = sub(u[16], t);
    u[17] = sub(u[17], u[16]);
#undef R
}

/* The long window on the transform's outputs u: wy[t] the windowed first half (time slot t),
 * o the second half (the overlap), as long_subband in hwin.cpp forms them. */
__attribute__((always_inline)) inline void window_long(const V* u, const int* W, V* wy, V* o) {
    #pragma GCC unroll 18
    for (int j = 0; j < 9; j++) {
        wy[j] = mulc(W[j], u[9 + j]);
        wy[9 + j] = mulc(W[9 + j], u[17 - j]);
    }
    #pragma GCC unroll 18
    for (int k = 0; k < 4; k++) {
        o[k] = mulc(W[18 + k], u[8 - k]);
        o[8 - k] = mulc(W[26 - k], u[k]);
        o[9 + k] = mulc(W[27 + k], u[k]);
        o[17 - k] = mulc(W[35 - k], u[8 - k]);
    }
    o[4] = mulc(W[22], u[4]);
    o[13] = mulc(W[31], u[4]);
}

/* All-ones in the lanes sb < n. */
__attribute__((always_inline)) inline V lanes_below(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

inline int min8(int n) { return n < 8 ? n : 8; }

} // namespace

namespace host_wing {

void antialias_avx2(int* x, int n) {
    const V reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const V cs = _mm256_setr_epi32(csafx[0][0], csafx[1][0], csafx[2][0], csafx[3][0], csafx[4][0], csafx[5][0],
                                   csafx[6][0], csafx[7][0]);
    const V ca = _mm256_setr_epi32(csafx[0][1], csafx[1][1], csafx[2][1], csafx[3][1], csafx[4][1], csafx[5][1],
                                   csafx[6][1], csafx[7][1]);
    const V cso = _mm256_srli_epi64(cs, 32), cao = _mm256_srli_epi64(ca, 32);
    for (int b = 1; b <= n; b++) {
        int* at = x + 18 * b;
        /* lane i: butterfly i, a = at[-1 - i] (the lower subband's top lines, reversed), c = at[i] */
        const V a = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const V*)(at - 8)), reverse);
        const V c = _mm256_loadu_si256((const V*)at);
        const V lo = sub(mul30(cs, cso, a), mul30(ca, cao, c));
        const V hi = add(mul30(cs, cso, c), mul30(ca, cao, a));
        _mm256_storeu_si256((V*)(at - 8), _mm256_permutevar8x32_epi32(lo, reverse));
        _mm256_storeu_si256((V*)at, hi);
    }
}

void hybrid_long_avx2(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out) {
    V u[18], p[18], wy[18], o[18];
    load_columns(x, u);
    limit_lines(u);
    imdct18_v(u);
    window_long(u, W, wy, o);
    load_columns(prev, p);
    if (nl >= 8) {
        #pragma GCC unroll 18
        for (int t = 0; t < 18; t++) _mm256_storeu_si256((V*)(y + 32 * t), add(p[t], wy[t]));
    } else {
        /* lanes sb < nl: prev + window; nl <= sb < np: prev; then 0 below nsb_out; the rest kept */
        const int nprev = np > nl ? np : nl;
        const V in_long = lanes_below(nl), in_prev = lanes_below(nprev);
        const V written = lanes_below(nsb_out > nprev ? nsb_out : nprev);
        #pragma GCC unroll 18
        for (int t = 0; t < 18; t++) {
            V* row = (V*)(y + 32 * t);
            const V v = add(_mm256_and_si256(p[t], in_prev), _mm256_and_si256(wy[t], in_long));
            _mm256_storeu_si256(row, _mm256_blendv_epi8(_mm256_loadu_si256(row), v, written));
        }
    }
    store_columns(x, o, min8(nl));
}

void hybrid_sum_long_avx2(int* x, int* acc, int* y, const int* W, int nl) {
    V u[18], wy[18], o[18];
    load_columns(x, u);
    limit_lines(u);
    imdct18_v(u);
    window_long(u, W, wy, o);
    const V in_long = lanes_below(nl);
    #pragma GCC unroll 18
    for (int t = 0; t < 18; t++) {
        V* row = (V*)(y + 32 * t);
        _mm256_storeu_si256(row, add(_mm256_loadu_si256(row), _mm256_and_si256(wy[t], in_long)));
    }
    V s[18];
    load_columns(acc, s);
    #pragma GCC unroll 18
    for (int k = 0; k < 18; k++) s[k] = add(s[k], o[k]);
    store_columns(acc, s, min8(nl));
    store_columns(x, u, min8(nl));
}

void freq_invert_avx2(int* y, int nsb) {
    /* the odd columns sb with sb - 1 < nsb, i.e. sb < nsb + 1 */
    const V odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    const V m = _mm256_and_si256(odd, lanes_below(nsb + 1));
    #pragma GCC unroll 18
    for (int t = 1; t < 18; t += 2) {
        V* row = (V*)(y + 32 * t);
        /* (v ^ m) - m: -v where m is all ones, v elsewhere */
        _mm256_storeu_si256(row, _mm256_sub_epi32(_mm256_xor_si256(_mm256_loadu_si256(row), m), m));
    }
}

} // namespace host_wing
