/* The windows of the polyphase synthesis, floating point: a window of size N reads the ring of
 * 16N transform values at a position p and forms N output samples with the synthesis window. */
#ifndef PLAYER_DECODER_CWINM_H
#define PLAYER_DECODER_CWINM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The synthesis window D of ISO/IEC 11172-3 (Annex B, Table 3-B.3), reordered:
 * wincoef[16j + k] = -D[j + 32k] (j, k = 0..15), wincoef[256 + i] = D[48 + 64i] (i = 0..7). */
extern const float wincoef[264];

void window(float* vbuf, int vb_ptr, short* pcm);       /* 32 samples, ring of 512 */
void window_dual(float* vbuf, int vb_ptr, short* pcm);  /* 32 samples at pcm[0], pcm[2], ... */
void window16(float* vbuf, int vb_ptr, short* pcm);     /* 16 samples, ring of 256 */
void window16_dual(float* vbuf, int vb_ptr, short* pcm);
void window8(float* vbuf, int vb_ptr, short* pcm);      /* 8 samples, ring of 128 */
void window8_dual(float* vbuf, int vb_ptr, short* pcm);

#ifdef __cplusplus
}


/* Internal to the decoder (the float windows of cwinm and csbtb): the n window sums at ring
 * position p of a ring of 16n floats. Each sum starts at 0 and takes its terms in order of i. */
static inline void window_sums(const float* v, int p, int n, float* s)
{
    const float* w = wincoef;
    const int mask = 16 * n - 1;
    const int d = 32 / n;
    for (int j = 0; j < n / 2; j++) {
        float sum = 0.0f;
        for (int i = 0; i < 8; i++) {
            sum = sum + w[16 * d * j + 2 * i] * v[(p + n / 2 + j + 2 * n * i) & mask];
            sum = sum - w[16 * d * j + 2 * i + 1] * v[(p + 3 * n / 2 - j + 2 * n * i) & mask];
        }
        s[j] = sum;
    }
    {
        float sum = 0.0f;
        for (int i = 0; i < 8; i++) {
            sum = sum + w[256 + i] * v[(p + n + 2 * n * i) & mask];
        }
        s[n / 2] = sum;
    }
    for (int j = n / 2 + 1; j < n; j++) {
        float sum = 0.0f;
        for (int i = 0; i < 8; i++) {
            sum = sum + w[16 * d * (n - j) + 15 - 2 * i] * v[(p + 3 * n / 2 - j + 2 * n * i) & mask];
            sum = sum + w[16 * d * (n - j) + 14 - 2 * i] * v[(p + n / 2 + j + 2 * n * i) & mask];
        }
        s[j] = sum;
    }
}
/* A window sum as a 16-bit sample: truncated toward zero and limited to -32768..32767. The
 * range is tested before the conversion, so no sum (however large, or NaN) is undefined. */
static inline short pcm_limit(float s)
{
    if (s >= 32767.0f) {
        return 32767;
    }
    if (s > -32768.0f) {
        return (short)(int)s;
    }
    return -32768; /* also NaN, which no finite input produces */
}
#endif

#endif
