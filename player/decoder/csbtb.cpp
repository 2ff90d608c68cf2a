/* The 8-bit members of the synthesis family. The windows compute the same sums as the 16-bit ones
 * and store each limited sample as (sample >> 8) XOR 0x80: unsigned 8-bit PCM with 128 as zero.
 * The sbtB block routines keep the synthesis routine shape but do nothing: this player only ever
 * produces 16-bit output, and no table or caller refers to them. */
#include "player/decoder/csbtb.h"
#include "player/decoder/cwinm.h"

namespace {

void windowB_out(const float* v, int p, int n, unsigned char* pcm, int stride)
{
    float s[32];
    window_sums(v, p, n, s);
    for (int j = 0; j < n; j++) {
        int x = pcm_limit(s[j]);
        pcm[stride * j] = (unsigned char)(((x >> 8) ^ 0x80) & 0xFF);
    }
}

} /* namespace */

extern "C" {

void windowB(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 32, pcm, 1);
}

void windowB_dual(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 32, pcm, 2);
}

void windowB16(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 16, pcm, 1);
}

void windowB16_dual(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 16, pcm, 2);
}

void windowB8(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 8, pcm, 1);
}

void windowB8_dual(float* vbuf, int vb_ptr, unsigned char* pcm)
{
    windowB_out(vbuf, vb_ptr, 8, pcm, 2);
}

#define SBT_NOTHING(name) \
    void name(float*, short*, int) {}
SBT_NOTHING(sbtB_mono)
SBT_NOTHING(sbtB_dual)
SBT_NOTHING(sbtB_dual_mono)
SBT_NOTHING(sbtB_dual_left)
SBT_NOTHING(sbtB_dual_right)
SBT_NOTHING(sbtB16_mono)
SBT_NOTHING(sbtB16_dual)
SBT_NOTHING(sbtB16_dual_mono)
SBT_NOTHING(sbtB16_dual_left)
SBT_NOTHING(sbtB16_dual_right)
SBT_NOTHING(sbtB8_mono)
SBT_NOTHING(sbtB8_dual)
SBT_NOTHING(sbtB8_dual_mono)
SBT_NOTHING(sbtB8_dual_left)
SBT_NOTHING(sbtB8_dual_right)
#undef SBT_NOTHING

} /* extern "C" */
