/* OBJ/SOUND/DAC.O: a sawtooth through an 8-bit converter, the fixture emulator's second sound core. */
#include "tests/loader/kivo/kivo.h"

extern "C" {
int dac_start(int clock) { return clock / 81; }

unsigned dac_update(short* buffer, int n) {
    unsigned sum = 0;
    memset(buffer, 0, static_cast<size_t>(n) * sizeof *buffer); /* a firmware routine */
    for (int i = 0; i < n; ++i) {
        buffer[i] = static_cast<short>(((i * 9) & 0xFF) * 128 - 16384);
        sum += static_cast<unsigned short>(buffer[i]);
    }
    return sum;
}
}
