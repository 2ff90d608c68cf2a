/* The camera ROM's symbol image descriptor and the fixed area the image is built for.
 * Three 32-bit words in the processor's byte order: the number of symbol records in the image,
 * the address of the symbol image record (a 32-bit offset of the first symbol record within the
 * unpacked image, followed by the image in the compressed-data format) and the length in bytes
 * of that compressed data.
 *
 * On the target the words sit in ROM at 0xFFE00004, 0xFFE00008 and 0xFFE0000C. A host process
 * cannot count on that address, so in the simulator the platform exports the descriptor as the
 * data symbol romSymbolDescriptor (three words, filled when the camera boots) and the accessors
 * below read it from there. Module code reads the descriptor only through these accessors. */
#ifndef PLATFORM_ROM_H
#define PLATFORM_ROM_H

#include <stdint.h>

#ifdef PLATFORM_TARGET
#define ROM_SYMBOL_DESCRIPTOR ((const volatile uint32_t*)0xFFE00004u)
#else
#ifdef __cplusplus
extern "C" {
#endif
extern volatile uint32_t romSymbolDescriptor[3];
#ifdef __cplusplus
}
#endif
#define ROM_SYMBOL_DESCRIPTOR ((const volatile uint32_t*)romSymbolDescriptor)
#endif

#define rom_symbol_count (ROM_SYMBOL_DESCRIPTOR[0])        /* N records (unsigned) */
#define rom_symbol_image (ROM_SYMBOL_DESCRIPTOR[1])        /* address of the image record */
#define rom_symbol_image_length (ROM_SYMBOL_DESCRIPTOR[2]) /* L bytes of compressed data */

/* The unpacked image is laid out to be used at this address; the area is always mapped. */
#define ROM_SYMBOL_FIXED_AREA 0x800000u
#define ROM_SYMBOL_FIXED_AREA_BYTES 409600u /* 400 KB: the largest unpacked image */

#endif
