/* The fixture emulator's result, as its entry() returns it: 0x4B ('K') in the top byte, the
 * number of game drivers in bits 8-15 and one bit per check of the bindings. */
#ifndef TESTS_LOADER_KIVO_RESULT_H
#define TESTS_LOADER_KIVO_RESULT_H

#define KIVO_RESULT_TAG 0x4B000000
#define KIVO_SOUND_BOUND 0x01   /* sndintf points to the sound interface table */
#define KIVO_CPU_BOUND 0x02     /* cpuintf points to the CPU table */
#define KIVO_DRIVERS_BOUND 0x04 /* drivers points to the driver list */
#define KIVO_CPU_RAN 0x08       /* every driver's program gave its expected result on its CPU core */
#define KIVO_SOUND_RAN 0x10     /* every driver's sound core started and produced its samples */
#define KIVO_ALL_CHECKS 0x1F

#endif
