/* OBJ/DRIVER/BLIP.O: a game for the ACC8 CPU with the PSG sound core. Its program computes
 * 40 + 2 - 5 + mem[5], where mem[5] is the subtraction's own operand 5: 42. The PSG runs at
 * 3579545 / 256 = 13982 Hz. */
#include "tests/loader/kivo/kivo.h"

static const unsigned char blip_rom[] = {1, 40, 2, 2, 3, 5, 4, 5, 5, 0x20, 0, 0};
extern "C" const struct game_driver driver_blip = {"blip", 0, 0, blip_rom, sizeof blip_rom, 42, 13982};
