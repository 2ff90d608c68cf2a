/* The windows of the polyphase synthesis in single precision. A window of size N keeps a ring of
 * 16N transform values (16 blocks of N), position p a multiple of 2N; output sample j combines
 * eight ring values of each of two polyphase rows with the window coefficients. Only half of the
 * window is stored: its odd symmetry around D[256] lets the second half of a block reuse the rows
 * read backwards, and D[16 + 64i] always meets a zero. Every sum starts at 0 and takes its terms
 * in order of i, so that the results are reproducible to the bit. */
#include "player/decoder/cwinm.h"

/* wincoef (cwinm.h) is made by the build from the standard's window (tools/tablegen). */

namespace {

void window_out(const float* v, int p, int n, short* pcm, int stride)
{
    float s[32];
    window_sums(v, p, n, s);
    for (int j = 0; j < n; j++) {
        pcm[stride * j] = pcm_limit(s[j]);
    }
}

} /* namespace */

extern "C" {

void window(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 32, pcm, 1);
}

void window_dual(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 32, pcm, 2);
}

void window16(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 16, pcm, 1);
}

void window16_dual(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 16, pcm, 2);
}

void window8(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 8, pcm, 1);
}

void window8_dual(float* vbuf, int vb_ptr, short* pcm)
{
    window_out(vbuf, vb_ptr, 8, pcm, 2);
}

} /* extern "C" */
