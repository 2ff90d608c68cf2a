/* Layer III table set-up: the alias, stereo, IMDCT and window tables, computed in double
 * precision (the dequantisation's tables are constants of l3dq). Module code of the player's MPEG
 * audio decoder. */
#include "player/decoder/l3init.h"

#include "platform/vxworks.h"
#include "player/decoder/hwin.h"
#include "player/decoder/mdct.h"
#include "player/decoder/msis.h"

extern "C" {

int L3table_init(void) {
    float(*a)[2] = (float(*)[2])alias_init_addr();
    for (int i = 0; i < 8; i++) {
        const float q = Ci[i] * Ci[i];
        const double r = sqrt(q + 1.0);
        a[i][0] = (float)(1.0 / r);
        a[i][1] = (float)(Ci[i] / r);
    }

    msis_init();
    msis_init_MPEG2();
    imdct_init();
    hwin_init();
    return 0;
}

} /* extern "C" */
