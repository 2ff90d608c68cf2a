/* The emulator loader module: what it exports to the camera and to other modules.
 * entry() identifies the camera, shows the splash picture, provides the system symbol table,
 * loads the KIVO emulator's object modules from the card, binds three of the emulator's pointer
 * variables and starts the emulator. The names below are the module's only external names. */
#ifndef LOADER_KIVOD_H
#define LOADER_KIVOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up and module load sequence ---------------------------------------------------- */
/* The loader's camera class: -1 none, 0 DC265, 1 other Kodak models (own symbol table),
 * 2 HP PhotoSmart C500, 3 Minolta Dimage EX, 5 DC220/DC260. */
extern int camera_type;
int entry(void);
void Load_Directory(const char* dir); /* dir ends with "/" */

/* ---- Compressed data -------------------------------------------------------------------------- */
/* src holds n bytes: the method byte 8, a zlib stream, two check bytes that make the 16-bit
 * one's complement sum of all n bytes 0xFFFF. At most (n - 3) * 100 bytes are written to dst.
 * Returns 0 (stream ended, or progress made without reaching the end) or -1. Not reentrant. */
int inflate(const unsigned char* src, unsigned char* dst, int n);
extern int inflateCksum; /* while nonzero, inflate verifies the check bytes */

/* ---- System symbol table from the ROM image ----------------------------------------------- */
int MyCreateSymtbl(void);  /* creates sysSymTbl and fills it from ROM */
int MyCreateSymtblA(void); /* fills the existing sysSymTbl from ROM */
int MyEmptySymtbl(void);   /* deletes sysSymTbl and releases the image buffer */
extern char* symTblPtr;    /* buffer of the unpacked image: heap block or the fixed area */
extern char* vxSymTblPtr;  /* first symbol record in that buffer */

/* ---- Splash picture ---------------------------------------------------------------------------- */
void Display_Splash_Kodak(void);
void Display_Splash_DCAM(void);
extern void* gLCD_splash_buffer; /* the frame handed to the LCD, released by entry() */

#ifdef __cplusplus
}
#endif

/* Sizes and addresses the loader works with. */
#define KIVOD_ZLIB_ARENA_BYTES 100000u    /* static memory for the decompressor */

#define SPLASH_KODAK_ROWS 216
#define SPLASH_KODAK_GROUPS 288
#define SPLASH_KODAK_BYTES (SPLASH_KODAK_ROWS * SPLASH_KODAK_GROUPS * 3) /* 186624 unpacked */
#define SPLASH_KODAK_FRAME_BYTES (SPLASH_KODAK_ROWS * SPLASH_KODAK_GROUPS * 4) /* 248832 */
#define SPLASH_DCAM_ROWS 240
#define SPLASH_DCAM_GROUPS 180
#define SPLASH_DCAM_BYTES (SPLASH_DCAM_ROWS * SPLASH_DCAM_GROUPS * 3)       /* 129600 unpacked */
#define SPLASH_DCAM_FRAME_BYTES (SPLASH_DCAM_ROWS * SPLASH_DCAM_GROUPS * 4) /* 172800 */

#endif
