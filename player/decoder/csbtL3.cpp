/* Layer III's synthesis: one call per granule, 18 rows of 32 floats (the hybrid filter bank's
 * output, both channels already combined), 144 samples of one channel out, in Q16.16 through
 * fdct8fx and window8_fx on the fixed-point ring. The position vbuf_pos is the one the float path
 * uses; only one of the two runs in a stream. */
#include "player/decoder/csbtL3.h"
#include "player/decoder/csbt.h"
#include "player/decoder/fixed_t.h"

namespace {

void sbt_layer3(float* rows, short* pcm)
{
    for (int r = 0; r < 18; r++) {
        fdct8fx(rows + 32 * r, vbuffx + vbuf_pos);
        window8_fx(vbuffx, vbuf_pos, pcm + 8 * r);
        vbuf_pos = (vbuf_pos - 8) & 127;
    }
}

} /* namespace */

extern "C" {

void sbt_layer3_mono(float* sample, short* pcm, int)
{
    sbt_layer3(sample, pcm);
}

void sbt_layer3_stereo(float* sample, short* pcm, int)
{
    sbt_layer3(sample, pcm);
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
