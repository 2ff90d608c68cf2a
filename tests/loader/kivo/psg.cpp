/* OBJ/SOUND/PSG.O: a square-wave tone generator, one of the fixture emulator's sound cores. */
#include "tests/loader/kivo/kivo.h"

extern "C" {
static int period;

int psg_start(int clock) {
    period = 8;
    return clock / 16 / 16; /* the chip divides its clock by 16, the tone counter by 16 again */
}

unsigned psg_update(short* buffer, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        buffer[i] = static_cast<short>((i / period) % 2 ? 8000 : -8000);
        sum = sum * 31u + static_cast<unsigned short>(buffer[i]);
    }
    return sum ^ static_cast<unsigned>(kivo_sample_clock);
}
}
