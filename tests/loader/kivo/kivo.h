/* The fixture emulator's shared declarations: a small stand-in for the KIVO arcade-machine
 * emulator whose parts are separate object modules on the card. The core (KIVO.O) reaches the
 * sound cores, the CPU cores and the game drivers only through three pointer variables that
 * the loader binds to tables in modules loaded after the core. Test data of the loader tests. */
#ifndef TESTS_LOADER_KIVO_H
#define TESTS_LOADER_KIVO_H

#include "platform/vxworks.h"
#include "tests/loader/kivo/kivo_result.h"

extern "C" {

struct sound_interface {
    const char* name;
    int (*start)(int clock);                  /* returns the core's sample rate */
    unsigned (*update)(short* buffer, int n); /* fills n samples, returns their checksum */
};

struct cpu_interface {
    const char* name;
    void (*reset)(void);
    int (*execute)(int cycles); /* runs the program in the core's memory; returns the accumulator */
};

struct game_driver {
    const char* name;
    int cpu;   /* index into the CPU table */
    int sound; /* index into the sound interface table */
    const unsigned char* rom;
    int rom_length;
    int expected;   /* the accumulator when the program halts */
    int sound_rate; /* what the sound core's start routine returns for the core's clock */
};

/* KIVO.O */
extern const struct sound_interface* sndintf;
extern const struct cpu_interface* cpuintf;
extern const struct game_driver* const* drivers;
extern int kivo_sample_clock;
int kivo_read(int address);
void kivo_write(int address, int value);

/* Sound cores (OBJ/SOUND/) */
int psg_start(int clock);
unsigned psg_update(short* buffer, int n);
int dac_start(int clock);
unsigned dac_update(short* buffer, int n);

/* CPU cores (OBJ/CPU/) */
void acc8_reset(void);
int acc8_execute(int cycles);
void stk8_reset(void);
int stk8_execute(int cycles);

/* Tables */
extern const struct sound_interface xsndintf[]; /* SNDINTRF.O */
extern const struct cpu_interface _cpuintf[];   /* CPUTBL.O */
extern const struct game_driver driver_blip;    /* OBJ/DRIVER/BLIP.O */
extern const struct game_driver driver_rocks;   /* OBJ/DRIVER/ROCKS.O */
extern const struct game_driver* const _drivers[]; /* DRIVER.O */
}


#endif
