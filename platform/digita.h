/* The camera OS services the modules use. Most are reached through service slots: a global word
 * named after the service holds the routine's address, and the caller loads the word and calls
 * through it. HYInit, the two codec families and the optional symbol-table routines are plain
 * functions; smMconStat is a data word. On the development machine the simulated camera fills
 * the slots and provides the functions. */
#ifndef PLATFORM_DIGITA_H
#define PLATFORM_DIGITA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Service slots ----------------------------------------------------------------------- */
/* Product information: items "vdid" (vendor) and "ptid" (product). The record is a 40-byte
 * caller area whose terminated value text (at most 31 characters) starts at byte 8.
 * Result: a status whose low 16 bits are 0 when the item was found. */
#define PARM_RECORD_BYTES 40
#define PARM_RECORD_TEXT_OFFSET 8
extern int (*PARMGetProductInfo)(const char* item, void* record);

extern int (*AMGetSelfAppID)(uint8_t* appId);  /* writes the application's one-byte id */
extern int (*EMOpen)(uint8_t appId, int flags); /* registers the application for events */
/* Low 16 bits 0: an event was delivered and *event points at its record, to be handed back. */
extern int (*EMGetEvent)(uint8_t appId, void** event);
extern int (*EMReleaseEventRecord)(void* event);
/* Event record fields (16-bit unsigned, at these byte offsets). */
#define EM_EVENT_KIND_OFFSET 0
#define EM_EVENT_STATE_OFFSET 10
#define EM_EVENT_CONTROL_OFFSET 14
#define EM_EVENT_KIND_BUTTON 2

extern int (*PMPowerDown)(int how);
extern int (*SUPowerDown)(int how);
extern int (*MPUInit)(void);
extern int (*CMInit)(void);
extern int (*MPUSetLED)(int code);

extern int (*MMNewAlignedPtr)(uint32_t size, uint32_t alignment, void** block);
extern int (*MMDisposePtr)(void* block);
extern int (*LMSetupBuffers)(void* bufferA, void* bufferB, int flags);
extern int (*LMEnableLCDController)(void);
extern int (*LMSwitchBuffer)(void* buffer);

/* ---- Plain functions and data ------------------------------------------------------------ */
int HYInit(void);
extern volatile int smMconStat; /* non-zero once the start-up begun by MPUInit has completed */

/* Codec, class 0 family. */
int sndOpenCodec(void);
int sndConfigureCodec(int config);
int sndHWSetBilevelVolume(int level);
int sndHWPowerCodec(int mode);
int sndMuteAudio(int muted);
int sndInitCodecTransmit(void);
int sndCloseCodecTransmit(void);
int sndCloseCodec(void);
/* Codec, class 1 family. */
int AUDOpenCodec(void);
int AUDConfigureCodec(int config);
int AUDHWSetBilevelVolume(int level);
int AUDPowerCodec(int mode);
int AUDMuteAudio(int muted);
int AUDInitCodecTransmit(void);
int AUDCloseCodecTransmit(void);
int AUDCloseCodec(void);

/* Firmware symbol-table services, absent on some firmware (their address is then null). */
int CreateSymtbl(void) __attribute__((weak));
int EmptySymtbl(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
