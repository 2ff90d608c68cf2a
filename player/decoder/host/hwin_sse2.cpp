/* The host's SSE2 hybrid filter bank of Layer III (hwin.cpp): the alias butterflies, the eight
 * lowest subbands of an all-long block two at a time (one a 64-bit lane) and their frequency
 * inversion, the same products and sums as the camera's code; and the sum of two channels' lines
 * (sum_f_bands). Module code of the player's MPEG audio decoder (host build only). */
#include <emmintrin.h>

#include "player/decoder/fixed_t.h"
#include "player/decoder/host/wing.h"
#include "player/decoder/hwin.h"
#include "player/decoder/mdct.h"

namespace {

typedef __m128i V;

inline V add(V a, V b) { return _mm_add_epi32(a, b); }
inline V sub(V a, V b) { return _mm_sub_epi32(a, b); }
inline V half(V a) { return _mm_srai_epi32(a, 1); } /* floor(a / 2), as >> 1 */

/* The long blocks' transform runs on two subbands at a time, subband s in the low word of the
 * vector's first 64-bit lane, s + 1 in that of its second (the high words are don't-care: every
 * operation below reads and writes the low words only, as far as the results go). A product by a
 * constant c is then one unsigned multiply of the two low words: with x' = x + 2^31 (x ^ 2^31)
 * for c >= 0, c x = c x' - 2^31 c; for c < 0, with ~x' = 2^31 - 1 - x (x ^ (2^31 - 1)),
 * c x = |c| ~x' - 2^31 |c| + |c|. So fx_mul30(c, x) = floor((c x + 2^29) / 2^30) is the low word
 * of (|c| (x ^ m) + k) >> 30 with k = 2^29 - 2^31 |c| (+ |c| for c < 0), the 64-bit sums taken
 * modulo 2^64 (which leaves the quotient's low 34 bits). */
struct alignas(16) Coef {
    V m, c, k;
};

Coef make_coef(int c) {
    const unsigned mag = c < 0 ? 0u - (unsigned)c : (unsigned)c;
    const unsigned long long k = (1ull << 29) - ((unsigned long long)mag << 31) + (c < 0 ? mag : 0u);
    return Coef{_mm_set1_epi32(c < 0 ? 0x7FFFFFFF : (int)0x80000000u), _mm_set_epi32(0, (int)mag, 0, (int)mag),
                _mm_set_epi32((int)(unsigned)(k >> 32), (int)(unsigned)k, (int)(unsigned)(k >> 32), (int)(unsigned)k)};
}

/* The transform's and the long windows' constants have signs fixed by their formulas (cosines
 * and sines of fixed angles), so the operand's x ^ m is formed once for all its products by
 * constants of one sign: pos(x) for c >= 0, neg(x) for c <= 0 (c = 0 takes either); mulx takes
 * it. */
inline V pos(V x) { return _mm_xor_si128(x, _mm_set1_epi32((int)0x80000000u)); }
inline V neg(V x) { return _mm_xor_si128(x, _mm_set1_epi32(0x7FFFFFFF)); }
inline V mulx(const Coef& q, V xm) {
    return _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(xm, q.c), q.k), 30);
}

/* fx_mul30 of four values by four constants (one a lane), as above: the even lanes' products
 * from words 0 and 2, the odd lanes' from words 1 and 3, and the quotients' low words in the lane
 * order 0, 2, 1, 3 (which the callers' stores put back). */
struct alignas(16) Coef4 {
    V m, ce, co, ke, ko;
};

Coef4 make_coef4(const int* c, int stride) {
    Coef q[4];
    for (int i = 0; i < 4; i++) q[i] = make_coef(c[i * stride]);
    alignas(16) int w[5][4];
    for (int i = 0; i < 4; i++) {
        alignas(16) int m[4], k[4];
        _mm_store_si128((V*)m, q[i].m);
        _mm_store_si128((V*)k, q[i].k);
        w[0][i] = m[0];
        w[1 + (i & 1)][i & 2] = _mm_cvtsi128_si32(q[i].c); /* |c| in word 0 or 2 */
        w[1 + (i & 1)][(i & 2) + 1] = 0;
        w[3 + (i & 1)][i & 2] = k[0];
        w[3 + (i & 1)][(i & 2) + 1] = k[1];
    }
    return Coef4{_mm_load_si128((const V*)w[0]), _mm_load_si128((const V*)w[1]), _mm_load_si128((const V*)w[2]),
                 _mm_load_si128((const V*)w[3]), _mm_load_si128((const V*)w[4])};
}

__attribute__((always_inline)) inline V mul4_0213(const Coef4& q, V x) {
    const V xm = _mm_xor_si128(x, q.m);
    const V e = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(xm, q.ce), q.ke), 30);
    const V o = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(xm, 32), q.co), q.ko), 30);
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(e), _mm_castsi128_ps(o), _MM_SHUFFLE(2, 0, 2, 0)));
}

/* The constants of imdct18 (mdct.cpp) and of the four long windows (winfx), made at the first
 * call from the tables the decoder's set-up builds. */
struct Coefs {
    Coef w[18], w2[9], K[9][4], win[4][36];
    Coef4 cs[2], ca[2]; /* the alias butterflies' csafx[4 h + i][0] and [1] */
};
Coefs coefs;
bool coefs_made;

const Coefs& coefs_get() {
    if (!coefs_made) {
        for (int i = 0; i < 18; i++) {
            coefs.w[i] = make_coef(mdct18wfx[i]);
            /* the products A and G of imdct18_v's first step come out + 2^31 (k + 2^61) */
            if (i < 9 && i != 4) coefs.w[i].k = _mm_add_epi64(coefs.w[i].k, _mm_set1_epi64x(1ll << 61));
        }
        for (int i = 0; i < 9; i++) coefs.w2[i] = make_coef(mdct18w2fx[i]);
        for (int i = 0; i < 9; i++)
            for (int j = 0; j < 4; j++) coefs.K[i][j] = make_coef(coeffx[i][j]);
        for (int b = 0; b < 4; b++)
            for (int i = 0; i < 36; i++) coefs.win[b][i] = make_coef(winfx[b][i]);
        for (int h = 0; h < 2; h++) {
            coefs.cs[h] = make_coef4(&csafx[4 * h][0], 2);
            coefs.ca[h] = make_coef4(&csafx[4 * h][1], 2);
        }
        coefs_made = true;
    }
    return coefs;
}

/* U[k], U[k + 1], U[k + 2], U[k + 3] of two rows of four lines (a: subband s, b: s + 1). */
__attribute__((always_inline)) inline void four_of(V a, V b, V* U) {
    U[0] = _mm_unpacklo_epi64(a, b);
    U[1] = _mm_srli_epi64(U[0], 32);
    U[2] = _mm_unpackhi_epi64(a, b);
    U[3] = _mm_srli_epi64(U[2], 32);
}

/* The 18 lines of subbands s (at p) and s + 1 (at p + 18) to U[k]; returns the OR of every
 * line + 2^26, whose bits from 27 up are clear when every line lies in -2^26..2^26 - 1. The
 * lines are read in the pieces the alias butterflies store (0-3, 4-7, 10-13, 14-17; 8-9 apart), so
 * that each load takes its value from one store still in flight. */
template <bool as_pos = false>
__attribute__((always_inline)) inline V load_pair(const int* p, V* U) {
    const V off = _mm_set1_epi32(kFxLineLimit);
    auto in = [](const V v) { return as_pos ? pos(v) : v; };
    V any = _mm_setzero_si128();
    #pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        const int k = j < 2 ? 4 * j : 4 * j + 2;
        const V a = _mm_loadu_si128((const V*)(p + k)), b = _mm_loadu_si128((const V*)(p + 18 + k));
        any = _mm_or_si128(any, _mm_or_si128(_mm_add_epi32(a, off), _mm_add_epi32(b, off)));
        four_of(in(a), in(b), U + k);
    }
    const V a = _mm_loadl_epi64((const V*)(p + 8)), b = _mm_loadl_epi64((const V*)(p + 26));
    const V v = _mm_unpacklo_epi64(a, b);
    U[8] = in(v);
    U[9] = _mm_srli_epi64(U[8], 32);
    return _mm_or_si128(any, _mm_add_epi32(v, off)); /* the high words: line 9 of each */
}

/* Whether a line of load_pair's lies beyond -2^26..2^26 - 1. */
inline bool beyond(V any) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(any, 27), _mm_setzero_si128())) != 0xFFFF;
}

/* The n subbands' lines at p limited to +-kFxLineLimit in place, as the plain code limits them
 * (no line of music comes near). */
void limit_lines(int* p, int n) {
    for (int k = 0; k < 18 * n; k++) {
        const int v = p[k];
        p[k] = v > kFxLineLimit ? kFxLineLimit : v < -kFxLineLimit ? -kFxLineLimit : v;
    }
}

/* The transform's inputs of subbands s and s + 1 (s only unless both), limited as the plain code
 * limits them, as pos(u) (imdct18_v). */
__attribute__((always_inline)) inline void load_inputs(int* p, V* U, bool both) {
    if (beyond(load_pair<true>(p, U))) {
        limit_lines(p, both ? 2 : 1);
        load_pair<true>(p, U);
    }
}

/* The inverse of load_pair, subband s + 1 only when both. */
__attribute__((always_inline)) inline void store_pair(int* p, const V* U, bool both) {
    #pragma GCC unroll 4
    for (int k = 0; k < 16; k += 4) {
        const V l01 = _mm_unpacklo_epi32(U[k], U[k + 1]), l23 = _mm_unpacklo_epi32(U[k + 2], U[k + 3]);
        _mm_storeu_si128((V*)(p + k), _mm_unpacklo_epi64(l01, l23));
        if (both) {
            const V h01 = _mm_unpackhi_epi32(U[k], U[k + 1]), h23 = _mm_unpackhi_epi32(U[k + 2], U[k + 3]);
            _mm_storeu_si128((V*)(p + 18 + k), _mm_unpacklo_epi64(h01, h23));
        }
    }
    _mm_storel_epi64((V*)(p + 16), _mm_unpacklo_epi32(U[16], U[17]));
    if (both) _mm_storel_epi64((V*)(p + 34), _mm_unpackhi_epi32(U[16], U[17]));
}

/* A row's two columns s, s + 1 (s only unless both). */
__attribute__((always_inline)) inline V row_load(const int* at) {
    return _mm_shuffle_epi32(_mm_loadl_epi64((const V*)at), _MM_SHUFFLE(3, 1, 2, 0));
}
__attribute__((always_inline)) inline void row_store(int* at, V v, bool both) {
    if (both)
        _mm_storel_epi64((V*)at, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
    else
        *at = _mm_cvtsi128_si32(v);
}

/* The sign of coeffx[r][j] = cos(pi r (2j + 1) / 18): below 0 for angles of 90-270 degrees. */
constexpr bool negative(int r, int j) { return (r * (2 * j + 1)) % 36 > 9 && (r * (2 * j + 1)) % 36 < 27; }

template <int r>
__attribute__((always_inline)) inline V dot4(const Coef* k, const V* a) {
    auto x = [&](int j) { return negative(r, j) ? neg(a[j]) : pos(a[j]); };
    return add(add(add(mulx(k[0], x(0)), mulx(k[1], x(1))), mulx(k[2], x(2))), mulx(k[3], x(3)));
}

/* imdct18 (mdct.cpp) on two subbands: the same steps, the same products. The inputs u come as
 * pos(u) (every mdct18wfx and mdct18w2fx is above 0); A and G come out + 2^31, so that A - B and
 * G - H are the pos() of the differences and the offsets of e and l cancel in their sum and
 * difference. */
__attribute__((always_inline)) inline void imdct18_v(V* u, const Coefs& q) {
    const Coef* w = q.w;
    const Coef* w2 = q.w2;
    V a[19];
    #pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        const V A = mulx(w[i], u[i]);
        const V B = mulx(w[17 - i], u[17 - i]);
        const V G = mulx(w[8 - i], u[8 - i]);
        const V H = mulx(w[9 + i], u[9 + i]);
        const V e = add(A, B);
        const V d = mulx(w2[i], sub(A, B));
        const V l = add(G, H);
        const V m = mulx(w2[8 - i], sub(G, H));
        a[i] = add(e, l);
        a[5 + i] = sub(e, l);
        a[10 + i] = add(d, m);
        a[15 + i] = sub(d, m);
    }
    {
        const V A = mulx(w[4], u[4]);
        const V B = mulx(w[13], u[13]);
        a[4] = add(A, B);
        a[14] = mulx(w2[4], pos(sub(A, B)));
    }
    const Coef(*K)[4] = q.K;
    V t;
#define R(p, e, q, r, s)  \
    u[p] = sub((e), u[q]); \
    t = sub(u[q], u[r]);   \
    u[q] = t;              \
    u[s] = sub(u[s], t);
    u[0] = half(add(add(add(add(a[0], a[1]), a[2]), a[3]), a[4]));
    u[1] = half(add(add(add(add(a[10], a[11]), a[12]), a[13]), a[14]));
    u[2] = dot4<1>(K[1], a + 5);
    R(3, dot4<1>(K[1], a + 15), 1, 0, 2)
    u[4] = sub(dot4<2>(K[2], a + 0), a[4]);
    R(5, sub(dot4<2>(K[2], a + 10), a[14]), 3, 2, 4)
    u[6] = mulx(K[3][0], pos(sub(sub(a[5], a[7]), a[8])));
    R(7, mulx(K[3][0], pos(sub(sub(a[15], a[17]), a[18]))), 5, 4, 6)
    u[8] = add(dot4<4>(K[4], a + 0), a[4]);
    R(9, add(dot4<4>(K[4], a + 10), a[14]), 7, 6, 8)
    u[10] = dot4<5>(K[5], a + 5);
    R(11, dot4<5>(K[5], a + 15), 9, 8, 10)
    u[12] = sub(sub(half(add(add(a[0], a[2]), a[3])), a[1]), a[4]);
    R(13, sub(sub(half(add(add(a[10], a[12]), a[13])), a[11]), a[14]), 11, 10, 12)
    u[14] = dot4<7>(K[7], a + 5);
    R(15, dot4<7>(K[7], a + 15), 13, 12, 14)
    u[16] = add(dot4<8>(K[8], a + 0), a[4]);
    u[17] = sub(add(dot4<8>(K[8], a + 10), a[14]), u[15]);
    t = sub(u[15], u[14]);
    u[15] = t;
    u[16] = sub(u[16], t);
    u[17] = sub(u[17], u[16]);
#undef R
}

/* The long window's second half on the transform's outputs u: the overlap o, as long_subband in
 * hwin.cpp forms it (the first half goes straight to the rows). The long windows (winfx rows 0, 1
 * and 3, their signs folded) are >= 0 at 0-8 and <= 0 at 9-35. */
__attribute__((always_inline)) inline void overlap_long(const V* u, const Coef* W, V* o) {
    #pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        const V h = neg(u[k]), m = neg(u[8 - k]);
        o[k] = mulx(W[18 + k], m);
        o[8 - k] = mulx(W[26 - k], h);
        o[9 + k] = mulx(W[27 + k], h);
        o[17 - k] = mulx(W[35 - k], m);
    }
    const V c = neg(u[4]);
    o[4] = mulx(W[22], c);
    o[13] = mulx(W[31], c);
}

/* The first-half product of time slot t. */
__attribute__((always_inline)) inline V first_half(const V* u, const Coef* W, int t) {
    return t < 9 ? mulx(W[t], pos(u[9 + t])) : mulx(W[t], neg(u[26 - t]));
}

/* The constants of the long window W (a row of winfx). */
inline const Coef* window_of(const int* W) { return coefs_get().win[(W - &winfx[0][0]) / 36]; }

} // namespace

namespace host_wing {

/* The eight butterflies of a boundary as two vectors of four, the same products as the camera's
 * code. Lane i of a vector: butterfly i (then 4 + i) of lo[-i] = at[-1 - i] and hi[i] = at[i];
 * the results come in the lane order 0, 2, 1, 3, which the stores' shuffles undo (and reverse for
 * lo). */
void antialias_sse2(int* x, int n) {
    const Coefs& q = coefs_get();
    for (int b = 1; b <= n; b++) {
        int* at = x + 18 * b;
        #pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const Coef4& cs = q.cs[h];
            const Coef4& ca = q.ca[h];
            int* lo = at - 4 - 4 * h;
            int* hi = at + 4 * h;
            const V a = _mm_shuffle_epi32(_mm_loadu_si128((const V*)lo), _MM_SHUFFLE(0, 1, 2, 3));
            const V c = _mm_loadu_si128((const V*)hi);
            const V l = sub(mul4_0213(cs, a), mul4_0213(ca, c));
            const V u = add(mul4_0213(cs, c), mul4_0213(ca, a));
            _mm_storeu_si128((V*)lo, _mm_shuffle_epi32(l, _MM_SHUFFLE(0, 2, 1, 3)));
            _mm_storeu_si128((V*)hi, _mm_shuffle_epi32(u, _MM_SHUFFLE(3, 1, 2, 0)));
        }
    }
}

void hybrid_long_sse2(int* x, const int* prev, int* y, const int* W, int nl, int np, int nsb_out) {
    const Coefs& q = coefs_get();
    const Coef* cw = window_of(W);
    const int n = nl < 8 ? nl : 8;
    for (int s = 0; s < n; s += 2) {
        const bool both = s + 1 < n;
        V u[18];
        load_inputs(x + 18 * s, u, both);
        imdct18_v(u, q);
        V p[18];
        load_pair(prev + 18 * s, p);
        #pragma GCC unroll 18
        for (int t = 0; t < 18; t++) row_store(y + 32 * t + s, add(p[t], first_half(u, cw, t)), both);
        V o[18];
        overlap_long(u, cw, o);
        store_pair(x + 18 * s, o, both);
    }
    /* columns nl..7: prev below np, then 0 below nsb_out, the rest kept */
    for (int c = n; c < 8; c++) {
        if (c < np) {
            for (int t = 0; t < 18; t++) y[32 * t + c] = prev[18 * c + t];
        } else if (c < nsb_out) {
            for (int t = 0; t < 18; t++) y[32 * t + c] = 0;
        }
    }
}

void hybrid_sum_long_sse2(int* x, int* acc, int* y, const int* W, int nl) {
    const Coefs& q = coefs_get();
    const Coef* cw = window_of(W);
    const int n = nl < 8 ? nl : 8;
    for (int s = 0; s < n; s += 2) {
        const bool both = s + 1 < n;
        V u[18];
        load_inputs(x + 18 * s, u, both);
        imdct18_v(u, q);
        #pragma GCC unroll 18
        for (int t = 0; t < 18; t++) {
            int* at = y + 32 * t + s;
            row_store(at, add(row_load(at), first_half(u, cw, t)), both);
        }
        V o[18], a[18];
        overlap_long(u, cw, o);
        load_pair(acc + 18 * s, a);
        #pragma GCC unroll 18
        for (int k = 0; k < 18; k++) a[k] = add(a[k], o[k]);
        store_pair(acc + 18 * s, a, both);
        store_pair(x + 18 * s, u, both);
    }
}

void freq_invert_sse2(int* y, int nsb) {
    /* the odd columns sb with sb - 1 < nsb, i.e. sb < nsb + 1 */
    const V odd = _mm_setr_epi32(0, -1, 0, -1);
    const V top = _mm_set1_epi32(nsb + 1);
    const V m0 = _mm_and_si128(odd, _mm_cmpgt_epi32(top, _mm_setr_epi32(0, 1, 2, 3)));
    const V m1 = _mm_and_si128(odd, _mm_cmpgt_epi32(top, _mm_setr_epi32(4, 5, 6, 7)));
    for (int t = 1; t < 18; t += 2) {
        V* row = (V*)(y + 32 * t);
        /* (v ^ m) - m: -v where m is all ones, v elsewhere */
        _mm_storeu_si128(row, _mm_sub_epi32(_mm_xor_si128(_mm_loadu_si128(row), m0), m0));
        _mm_storeu_si128(row + 1, _mm_sub_epi32(_mm_xor_si128(_mm_loadu_si128(row + 1), m1), m1));
    }
}

/* a[i] + b[i], wrapping as fx_add, four lines a vector */
void sum_lines_sse2(int* a, const int* b, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_add_epi32(_mm_loadu_si128((const __m128i*)(a + i)),
                                        _mm_loadu_si128((const __m128i*)(b + i)));
        _mm_storeu_si128((__m128i*)(a + i), s);
    }
    for (; i < n; i++) a[i] = (int)((unsigned)a[i] + (unsigned)b[i]);
}

} // namespace host_wing
