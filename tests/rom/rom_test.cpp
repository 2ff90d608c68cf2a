// The ROM symbol image: the compressed-data format's check bytes (both parities), the round trip
// of the image built at boot, and its records linked after relocating their names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/rom.h"
#include "sim/modload/exports.h"
#include "sim/modload/symtab.h"
#include "sim/rom/rom_image.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

// Unpacks the compressed-data format with zlib's own decoder, bounded as the loader bounds it.
bool unpack(const uint8_t* src, size_t n, std::vector<uint8_t>* out) {
    if (n < 3 || src[0] != 8) return false;
    uLongf len = uLongf((n - 3) * 100);
    out->assign(len, 0);
    if (uncompress(out->data(), &len, src + 1, uLong(n - 3)) != Z_OK) return false;
    out->resize(len);
    return true;
}

TEST(CompressedData, OnesComplementSumOfTheStandardExample) {
    // RFC 1071, section 3: the bytes 00 01 f2 03 f4 f5 f6 f7 sum to dd f2.
    const uint8_t b[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(sim::rom::ones_complement_sum(b, sizeof b), 0xddf2);
    // An odd last byte is the high byte of a word.
    const uint8_t odd[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(sim::rom::ones_complement_sum(odd, 3), 0x1234 + 0x5600);
}

TEST(CompressedData, CheckBytesSumToAllOnesAtBothParities) {
    bool seen[2] = {false, false};
    for (size_t size = 1000; size < 1040 || !(seen[0] && seen[1]); ++size) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * 131u) ^ (i >> 3));
        const std::vector<uint8_t> p = sim::rom::pack(data.data(), data.size());
        ASSERT_GE(p.size(), 3u);
        seen[p.size() % 2] = true;
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(sim::rom::ones_complement_sum(p.data(), p.size()), 0xFFFF) << "length " << p.size();
        std::vector<uint8_t> back;
        ASSERT_TRUE(unpack(p.data(), p.size(), &back));
        EXPECT_EQ(back, data);
        // Any single changed byte, check bytes included, breaks the sum.
        for (size_t at : {size_t(0), size_t(1), p.size() / 2, p.size() - 3, p.size() - 2, p.size() - 1}) {
            std::vector<uint8_t> bad = p;
            bad[at] ^= 0x5A;
            EXPECT_NE(sim::rom::ones_complement_sum(bad.data(), bad.size()), 0xFFFF) << at;
        }
        if (size > 1200) break;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

class RomImage : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = std::make_unique<sim::Simulator>(sim::Config{});
        ASSERT_EQ(camera_->rom().error(), "");
    }
    std::unique_ptr<sim::Simulator> camera_;
    // Unpacks the image from ROM, as the loader does, into dst.
    void unpack_rom(std::vector<uint8_t>* dst, uint32_t* array_offset) {
        const uint8_t* record = reinterpret_cast<const uint8_t*>(uintptr_t(rom_symbol_image));
        std::memcpy(array_offset, record, 4);
        ASSERT_TRUE(unpack(record + 4, rom_symbol_image_length, dst));
    }
};

TEST_F(RomImage, DescriptorDescribesACheckedImageOfEveryExport) {
    const std::vector<sim::Export>& ex = sim::firmware_exports();
    EXPECT_EQ(rom_symbol_count, ex.size());
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(uintptr_t(rom_symbol_image)) + 4;
    EXPECT_EQ(packed[0], 8);
    EXPECT_EQ(sim::rom::ones_complement_sum(packed, rom_symbol_image_length), 0xFFFF);
    std::vector<uint8_t> image;
    uint32_t offset = 0;
    unpack_rom(&image, &offset);
    EXPECT_LE(image.size(), 409600u);
    EXPECT_LE(image.size(), (rom_symbol_image_length - 3) * 100);
    ASSERT_EQ(offset % 4, 0u);
    ASSERT_LE(offset + 16 * ex.size(), image.size());
    for (size_t i = 0; i < ex.size(); ++i) {
        SYMBOL rec;
        std::memcpy(&rec, image.data() + offset + 16 * i, 16);
        const uint32_t name = uint32_t(uintptr_t(rec.name));
        ASSERT_GE(name, 0x800000u);
        ASSERT_LT(name - 0x800000u, image.size());
        EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + (name - 0x800000u)), ex[i].name);
        EXPECT_EQ(uint32_t(uintptr_t(rec.value)), ex[i].address) << ex[i].name;
    }
}

TEST_F(RomImage, RecordsLinkAfterRelocatingNamesByTheBufferDistance) {
    std::vector<uint8_t> buffer(409600);
    std::vector<uint8_t> image;
    uint32_t offset = 0;
    unpack_rom(&image, &offset);
    std::memcpy(buffer.data(), image.data(), image.size());
    const uint32_t delta = uint32_t(uintptr_t(buffer.data())) - 0x800000u;

    SYMTAB_ID t = symTblCreate(8, 1, memSysPartId);
    ASSERT_NE(t, nullptr);
    SYMBOL* records = reinterpret_cast<SYMBOL*>(buffer.data() + offset);
    for (uint32_t i = 0; i < rom_symbol_count; ++i) {
        // In integers: the distance is an address difference, not an index into the image.
        records[i].name = reinterpret_cast<char*>(uintptr_t(records[i].name) + delta);
        ASSERT_EQ(symTblAdd(t, &records[i]), OK);
    }
    for (const sim::Export& e : sim::firmware_exports()) {
        char* value = nullptr;
        SYM_TYPE type = 0;
        ASSERT_EQ(symFindByName(t, e.name, &value, &type), OK) << e.name;
        EXPECT_EQ(uint32_t(uintptr_t(value)), e.address);
        EXPECT_TRUE(type & sim::symtab::kExternal);
    }
    EXPECT_EQ(symTblDelete(t), OK);
}

TEST_F(RomImage, FixedAreaHoldsTheImageWithItsNamesUnchanged) {
    uint8_t* fixed = reinterpret_cast<uint8_t*>(uintptr_t(ROM_SYMBOL_FIXED_AREA));
    std::vector<uint8_t> image;
    uint32_t offset = 0;
    unpack_rom(&image, &offset);
    std::memcpy(fixed, image.data(), image.size());
    fixed[ROM_SYMBOL_FIXED_AREA_BYTES - 1] = 0xAB; // the whole area is writable
    const SYMBOL* first = reinterpret_cast<const SYMBOL*>(fixed + offset);
    EXPECT_STREQ(first->name, sim::firmware_exports()[0].name);
    std::memset(fixed, 0, ROM_SYMBOL_FIXED_AREA_BYTES);
}

} // namespace
