/* The MPC8xx internal memory map as the player drives it: the serial management controller SMC2,
 * its event, mask and mode registers, the communication module's interrupt in-service register
 * and the SMC2 transmit buffer descriptor in dual-port RAM. Offsets are from the base that
 * vxImmrGet() returns.
 *
 * Registers and the descriptor are reached only through the accessors below: single accesses of
 * the stated width, in the processor's byte order. On the target they are volatile loads and
 * stores (PLATFORM_TARGET); in the simulator they are that too, and they tell the device model
 * of every access, in order and with its width, so that write-1-to-clear registers and stores
 * that start the transmitter behave as on the hardware. */
#ifndef PLATFORM_MPC8XX_H
#define PLATFORM_MPC8XX_H

#include <stdint.h>

#define IMMR_SIZE 0x4000 /* 16 KB: registers 0x0000-0x1FFF, dual-port RAM 0x2000-0x3FFF */

#define IMMR_CISR 0x94C     /* 32 bits: CPM interrupt in-service register */
#define IMMR_SMCMR2 0xA92   /* 16 bits: SMC2 mode register */
#define IMMR_SMCE2 0xA96    /* 8 bits: SMC2 event register, write 1 to clear */
#define IMMR_SMCM2 0xA9A    /* 8 bits: SMC2 mask register */
#define IMMR_SMC2_TXBD 0x2D60 /* SMC2 transmit buffer descriptor, 8 bytes */

#define CISR_SMC2 0x8 /* SMC2 bit of CISR */

/* SMC events in transparent mode (SMCE2 and SMCM2). */
#define SMCE_TXE 0x10 /* transmit error (underrun) */
#define SMCE_BSY 0x04 /* busy */
#define SMCE_TX 0x02  /* buffer transmitted */
#define SMCE_RX 0x01  /* buffer received */

/* SMCMR2 0x7B32: 16-bit characters (CLEN 15), REVD (most significant bit first), BS,
 * transparent mode (SM 3), normal operation, transmitter on (TEN), receiver off. */
#define SMCMR_TEN 0x0002
#define SMCMR_REN 0x0001
#define SMCMR2_TRANSPARENT_TX 0x7B32

/* Buffer descriptor: status and control (16 bits), data length (16 bits), buffer address (32). */
#define BD_STATUS_OFFSET 0
#define BD_LENGTH_OFFSET 2
#define BD_ADDRESS_OFFSET 4
#define BD_READY 0x8000
#define BD_WRAP 0x2000
#define BD_INTERRUPT 0x1000
#define BD_LAST 0x0800

#ifdef PLATFORM_TARGET
static inline uint8_t immr_read8(volatile void* a) { return *(volatile uint8_t*)a; }
static inline uint16_t immr_read16(volatile void* a) { return *(volatile uint16_t*)a; }
static inline uint32_t immr_read32(volatile void* a) { return *(volatile uint32_t*)a; }
static inline void immr_write8(volatile void* a, uint8_t v) { *(volatile uint8_t*)a = v; }
static inline void immr_write16(volatile void* a, uint16_t v) { *(volatile uint16_t*)a = v; }
static inline void immr_write32(volatile void* a, uint32_t v) { *(volatile uint32_t*)a = v; }
#else
#ifdef __cplusplus
extern "C" {
#endif
uint8_t immr_read8(volatile void* addr);
uint16_t immr_read16(volatile void* addr);
uint32_t immr_read32(volatile void* addr);
void immr_write8(volatile void* addr, uint8_t value);
void immr_write16(volatile void* addr, uint16_t value);
void immr_write32(volatile void* addr, uint32_t value);
#ifdef __cplusplus
}
#endif
#endif

#endif
