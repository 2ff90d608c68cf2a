/* DRIVER.O: the fixture emulator's list of games, bound to the core's drivers. */
#include "tests/loader/kivo/kivo.h"

extern "C" const struct game_driver* const _drivers[] = {&driver_blip, &driver_rocks, nullptr};
