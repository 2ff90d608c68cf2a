/* OBJ/DRIVER/ROCKS.O: a game for the STK8 CPU with the DAC sound core. (3 + 4) * 7 * 2 = 98. The DAC
 * runs at 3579545 / 81 = 44191 Hz. */
#include "tests/loader/kivo/kivo.h"

static const unsigned char rocks_rom[] = {1, 3, 1, 4, 2, 4, 3, 1, 2, 3, 0};
extern "C" const struct game_driver driver_rocks = {"rocks", 1, 1, rocks_rom, sizeof rocks_rom, 98, 44191};
