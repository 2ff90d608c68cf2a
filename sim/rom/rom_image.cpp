// The ROM symbol image built from the firmware's exports, packed in the compressed-data format,
// and the descriptor words that point at it. See rom_image.h.
#include "sim/rom/rom_image.h"

#include <zlib.h>

#include <cstring>

#include "platform/rom.h"
#include "sim/modload/symtab.h"

// The descriptor: count, address of the symbol image record, compressed length. A firmware data
// word that modules link against by address, so it is one variable for the process; the booted
// camera's Rom fills it and clears it at teardown.
extern "C" {
volatile uint32_t romSymbolDescriptor[3] = {0, 0, 0};
}

namespace sim::rom {
namespace {

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); } // the processor's byte order

} // namespace

static_assert(kImageAddress == ROM_SYMBOL_FIXED_AREA && kFixedAreaBytes == ROM_SYMBOL_FIXED_AREA_BYTES);

bool build_symbol_image(const std::vector<Export>& exports, SymbolImage* out, std::string* error) {
    std::vector<uint8_t> names;
    std::vector<uint32_t> name_offset;
    for (const Export& e : exports) {
        name_offset.push_back(uint32_t(names.size()));
        names.insert(names.end(), e.name, e.name + std::strlen(e.name) + 1);
    }
    const uint32_t array_offset = uint32_t((names.size() + 15) / 16 * 16);
    const uint64_t total = uint64_t(array_offset) + 16ull * exports.size();
    if (total > kFixedAreaBytes) {
        if (error) *error = "the symbol image needs " + std::to_string(total) + " bytes, more than 409600";
        return false;
    }
    out->unpacked.assign(size_t(total), 0);
    std::memcpy(out->unpacked.data(), names.data(), names.size());
    for (size_t i = 0; i < exports.size(); ++i) {
        uint8_t* r = out->unpacked.data() + array_offset + 16 * i;
        put32(r + 0, 0);                                 // link word: the table's
        put32(r + 4, kImageAddress + name_offset[i]);    // name, valid at 0x800000
        put32(r + 8, exports[i].address);                // value
        const uint16_t group = 0;
        std::memcpy(r + 12, &group, 2);
        r[14] = uint8_t((exports[i].kind == ExportKind::Function ? symtab::kText : symtab::kData) |
                        symtab::kExternal);
        r[15] = 0;
    }
    out->symbol_array_offset = array_offset;
    out->count = uint32_t(exports.size());
    return true;
}

uint16_t ones_complement_sum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 2) {
        const uint32_t word = (uint32_t(data[i]) << 8) | (i + 1 < n ? data[i + 1] : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16); // end-around carry
    }
    return uint16_t(sum);
}

std::vector<uint8_t> pack(const uint8_t* data, size_t n) {
    uLongf len = compressBound(uLong(n));
    std::vector<uint8_t> out(1 + len + 2);
    out[0] = kDeflateMethod;
    if (compress2(out.data() + 1, &len, data, uLong(n), Z_BEST_COMPRESSION) != Z_OK) return {};
    out.resize(1 + len + 2);
    const size_t total = out.size();
    out[total - 2] = out[total - 1] = 0;
    // With the check bytes at 0, the sum S of the rest; the check word must then add ~S.
    const uint16_t check = uint16_t(~ones_complement_sum(out.data(), total));
    if (total % 2 == 0) {
        out[total - 2] = uint8_t(check >> 8); // one word, high byte first
        out[total - 1] = uint8_t(check);
    } else {
        out[total - 2] = uint8_t(check);      // the low byte of one word...
        out[total - 1] = uint8_t(check >> 8); // ...and the high byte of the last
    }
    return out;
}

} // namespace sim::rom

namespace sim {

Rom::Rom(const std::vector<Export>& exports) {
    using namespace rom;
    if (!map_fixed_area(&error_)) return;
    // The fixed area is RAM: every boot starts it cleared, so runs do not depend on earlier ones.
    std::memset(reinterpret_cast<void*>(uintptr_t(kImageAddress)), 0, kFixedAreaBytes);
    SymbolImage image;
    if (!build_symbol_image(exports, &image, &error_)) return;
    const std::vector<uint8_t> packed = pack(image.unpacked.data(), image.unpacked.size());
    if (packed.empty()) {
        error_ = "cannot compress the symbol image";
        return;
    }
    record_.assign(4 + packed.size(), 0);
    put32(record_.data(), image.symbol_array_offset);
    std::memcpy(record_.data() + 4, packed.data(), packed.size());
    romSymbolDescriptor[0] = image.count;
    romSymbolDescriptor[1] = uint32_t(uintptr_t(record_.data()));
    romSymbolDescriptor[2] = uint32_t(packed.size());
    if (volatile uint32_t* rom = rom::fixed_descriptor())
        for (int i = 0; i < 3; ++i) rom[i] = romSymbolDescriptor[i];
}

Rom::~Rom() {
    for (int i = 0; i < 3; ++i) romSymbolDescriptor[i] = 0;
    if (volatile uint32_t* rom = rom::fixed_descriptor())
        for (int i = 0; i < 3; ++i) rom[i] = 0;
}

} // namespace sim
