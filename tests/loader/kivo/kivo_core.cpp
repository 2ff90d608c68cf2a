/* KIVO.O, the fixture emulator's core: the pointer variables the loader binds, the memory the
 * CPU cores run in, and entry(), which walks the driver list and runs every game's program on
 * its CPU core and its sound on its sound core, and returns what it found (see kivo.h). */
#include "tests/loader/kivo/kivo.h"

extern "C" {
const struct sound_interface* sndintf = nullptr;
const struct cpu_interface* cpuintf = nullptr;
const struct game_driver* const* drivers = nullptr;
int kivo_sample_clock = 3579545; /* the sound cores read it: a reference into this module */

static unsigned char memory[256];

int kivo_read(int address) { return memory[address & 0xFF]; }
void kivo_write(int address, int value) { memory[address & 0xFF] = static_cast<unsigned char>(value); }

static bool is_pair(const char* a, const char* b, const char* third, const char* want_a, const char* want_b) {
    return a != nullptr && b != nullptr && third == nullptr && strcmp(a, want_a) == 0 && strcmp(b, want_b) == 0;
}

int entry(void) {
    int result = KIVO_RESULT_TAG;
    if (sndintf != nullptr && is_pair(sndintf[0].name, sndintf[1].name, sndintf[2].name, "PSG", "DAC")) {
        result |= KIVO_SOUND_BOUND;
    }
    if (cpuintf != nullptr && is_pair(cpuintf[0].name, cpuintf[1].name, cpuintf[2].name, "ACC8", "STK8")) {
        result |= KIVO_CPU_BOUND;
    }
    if (drivers == nullptr) return result;
    result |= KIVO_DRIVERS_BOUND;

    int count = 0;
    bool cpu_ok = (result & KIVO_CPU_BOUND) != 0;
    bool sound_ok = (result & KIVO_SOUND_BOUND) != 0;
    for (; drivers[count] != nullptr && count < 255; ++count) {
        const struct game_driver* d = drivers[count];
        if (cpu_ok && d->cpu >= 0 && d->cpu < 2 && d->rom_length <= static_cast<int>(sizeof memory)) {
            memset(memory, 0, sizeof memory);
            memcpy(memory, d->rom, static_cast<size_t>(d->rom_length));
            cpuintf[d->cpu].reset();
            cpu_ok = cpuintf[d->cpu].execute(1000) == d->expected;
        } else {
            cpu_ok = false;
        }
        if (sound_ok && d->sound >= 0 && d->sound < 2) {
            short samples[64];
            const int rate = sndintf[d->sound].start(kivo_sample_clock);
            const unsigned sum = sndintf[d->sound].update(samples, 64);
            sound_ok = rate == d->sound_rate && sum != 0;
        } else {
            sound_ok = false;
        }
    }
    if (count > 0 && cpu_ok) result |= KIVO_CPU_RAN;
    if (count > 0 && sound_ok) result |= KIVO_SOUND_RAN;
    return result | (count << 8);
}
}
