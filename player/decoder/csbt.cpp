/* The quarter-rate synthesis of Layers I and II (floating point), its initialisation and the
 * routine table. Each row of 64 floats (one time slot; element k is subband k, or in two-channel
 * streams element 2k + c is subband k of channel c) goes through an 8-point transform into the
 * ring of 128 floats at vbuf_pos, the 8-point window forms 8 samples, and the position steps
 * back by 8 (0, 120, 112, ..., 8, 0). Ring and position persist across frames until sbt_init. */
#include "player/decoder/csbt.h"
#include "player/decoder/cdct.h"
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

#include "platform/vxworks.h" /* the run-time library's double-precision cos and atan */

namespace {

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
            c[k] = (float)(0.5 / cos(t));
            cfx[k] = fx_from_float(c[k]);
            k++;
        }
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
}

void sbt_layer1and2_mono(float* sample, short* pcm, int n)
{
    for (int r = 0; r < n; r++) {
        fdct8(sample + 64 * r, vbuf + vbuf_pos);
        window8(vbuf, vbuf_pos, pcm + 8 * r);
        vbuf_pos = (vbuf_pos - 8) & 127;
    }
}

void sbt_layer1and2_stereo(float* sample, short* pcm, int n)
{
    for (int r = 0; r < n; r++) {
        fdct8_dual_mono(sample + 64 * r, vbuf + vbuf_pos);
        window8(vbuf, vbuf_pos, pcm + 8 * r);
        vbuf_pos = (vbuf_pos - 8) & 127;
    }
}

} /* extern "C" */
