// The camera ROM as the simulator builds it at boot: the compressed symbol image of the firmware's
// exports, its descriptor words, and the fixed area at 0x800000 that the image is laid out for.
//
// Symbol image record (what romSymbolDescriptor[1] points at):
//   offset 0  symbol_array_offset, 32 bits: where the first symbol record starts in the unpacked
//             image
//   offset 4  the unpacked image in the compressed-data format (length romSymbolDescriptor[2])
// Unpacked image, laid out to be used at 0x800000: the names, each terminated, from offset 0; then,
// at symbol_array_offset (16-aligned), one 16-byte kernel symbol record per export (link word 0,
// name address 0x800000 + the name's offset, the export's address, group 0, type text or data
// with the external bit).
// Compressed-data format: the byte 8 (deflate), a zlib stream (RFC 1950), and two check bytes
// that make the 16-bit one's complement sum of all bytes 0xFFFF (big-endian words, an odd last
// byte as the high byte of a word; so the check bytes go high-low at an even length and low-high
// at an odd one).
#ifndef SIM_ROM_ROM_IMAGE_H
#define SIM_ROM_ROM_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/modload/exports.h"

namespace sim::rom {

constexpr uint32_t kImageAddress = 0x800000;   // where the unpacked image is meant to lie
constexpr uint32_t kFixedAreaBytes = 409600;   // the largest unpacked image, and the fixed area
constexpr uint8_t kDeflateMethod = 8;

struct SymbolImage {
    std::vector<uint8_t> unpacked;
    uint32_t symbol_array_offset = 0;
    uint32_t count = 0;
};

// The unpacked image of these exports; false when it would not fit in kFixedAreaBytes.
bool build_symbol_image(const std::vector<Export>& exports, SymbolImage* out, std::string* error);

// The 16-bit one's complement sum (end-around carry, no final complement) of the bytes as
// big-endian words; an odd last byte is the high byte of a word whose low byte is 0.
uint16_t ones_complement_sum(const uint8_t* data, size_t n);

// Packs data in the compressed-data format.
std::vector<uint8_t> pack(const uint8_t* data, size_t n);

// Maps the fixed area at 0x800000 (rom_bottom.cpp); true when it is mapped.
bool map_fixed_area(std::string* error);
// The descriptor words at the camera's own ROM address, where module code reads them itself (the
// PowerPC build: 0xFFE00004, mapped once per process), null where modules read the exported
// romSymbolDescriptor instead (rom_bottom.cpp).
volatile uint32_t* fixed_descriptor();

} // namespace sim::rom

namespace sim {

// The ROM of one booted camera (Simulator::rom()): at boot it maps the fixed area (once per
// process) and clears it, builds the symbol image record from the firmware's exports and points
// romSymbolDescriptor at it; at teardown the descriptor reads 0 again.
class Rom {
public:
    explicit Rom(const std::vector<Export>& exports);
    ~Rom();
    Rom(const Rom&) = delete;
    Rom& operator=(const Rom&) = delete;

    // Empty when the ROM is in place; otherwise why not (the fixed area cannot be mapped or the
    // image does not fit), and the descriptor reads 0.
    const std::string& error() const { return error_; }
    // The symbol image record (offset word, then the compressed data).
    const std::vector<uint8_t>& symbolImageRecord() const { return record_; }

private:
    std::vector<uint8_t> record_;
    std::string error_;
};

} // namespace sim

#endif
