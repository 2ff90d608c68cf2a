/* SNDINTRF.O: the fixture emulator's sound interface table, bound to the core's sndintf. */
#include "tests/loader/kivo/kivo.h"

extern "C" const struct sound_interface xsndintf[] = {
    {"PSG", psg_start, psg_update},
    {"DAC", dac_start, dac_update},
    {nullptr, nullptr, nullptr},
};
