// The loader's system symbol table, rebuilt from the simulator's ROM image: the heap buffer and
// the fixed-area fallback (allocation failure injected), N = 0, a second reconstruction reusing
// the buffer, the teardown, and images whose records or names lie outside what was unpacked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/kivod.h"
#include "platform/rom.h"
#include "sim/modload/exports.h"
#include "sim/modload/symtab.h"
#include "sim/rom/rom_image.h"
#include "tests/loader/sim_fixture.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

constexpr uintptr_t kFixedArea = ROM_SYMBOL_FIXED_AREA;

class SymtblTest : public LoaderSimTest {
protected:
    void SetUp() override {
        LoaderSimTest::SetUp();
        memcpy(saved_, const_cast<uint32_t*>(romSymbolDescriptor), sizeof saved_);
    }
    void TearDown() override {
        // Give the loader's buffer and the descriptor back.
        if (symTblPtr != nullptr && reinterpret_cast<uintptr_t>(symTblPtr) != kFixedArea) free(symTblPtr);
        symTblPtr = nullptr;
        vxSymTblPtr = nullptr;
        memcpy(const_cast<uint32_t*>(romSymbolDescriptor), saved_, sizeof saved_);
        LoaderSimTest::TearDown();
    }
    // The ROM image's own record of the first symbol (offset word).
    uint32_t array_offset() {
        uint32_t w;
        memcpy(&w, camera().rom().symbolImageRecord().data(), 4);
        return w;
    }
    // Every firmware export is found in sysSymTbl with its address and a name inside [lo, hi).
    static void expect_every_export(uintptr_t lo, uintptr_t hi) {
        for (const sim::Export& e : sim::firmware_exports()) {
            char* value = nullptr;
            SYM_TYPE type = 0;
            ASSERT_EQ(symFindByName(sysSymTbl, e.name, &value, &type), OK) << e.name;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(value), e.address) << e.name;
        }
        const SYMBOL* records = reinterpret_cast<const SYMBOL*>(vxSymTblPtr);
        for (uint32_t i = 0; i < rom_symbol_count; ++i) {
            const uintptr_t name = reinterpret_cast<uintptr_t>(records[i].name);
            ASSERT_TRUE(name >= lo && name < hi) << "record " << i;
        }
    }
    uint32_t saved_[3];
};

TEST_F(SymtblTest, HeapBufferHoldsTheImageAndTheTeardownReleasesIt) {
    ASSERT_EQ(symTblPtr, nullptr);
    EXPECT_EQ(MyCreateSymtbl(), OK);
    ASSERT_NE(symTblPtr, nullptr);
    ASSERT_NE(reinterpret_cast<uintptr_t>(symTblPtr), kFixedArea);
    EXPECT_EQ(vxSymTblPtr, symTblPtr + array_offset());
    EXPECT_EQ(sim::symtab::count(sysSymTbl), sim::firmware_exports().size());
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(symTblPtr);
    expect_every_export(buffer, buffer + ROM_SYMBOL_FIXED_AREA_BYTES);

    const size_t live = heap_blocks();
    SYMTAB_ID table = sysSymTbl;
    EXPECT_EQ(MyEmptySymtbl(), OK);
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_FALSE(sim::symtab::is_live(table));
    EXPECT_EQ(symTblPtr, nullptr);
    EXPECT_EQ(heap_blocks(), live - 1) << "the image buffer went back to the heap";
}

TEST_F(SymtblTest, FixedAreaWhenTheHeapCannotGiveTheBuffer) {
    fail_next_malloc();
    EXPECT_EQ(MyCreateSymtbl(), OK);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(symTblPtr), kFixedArea);
    // The image lies where it was built for: the names are used unchanged.
    sim::rom::SymbolImage image;
    std::string error;
    ASSERT_TRUE(sim::rom::build_symbol_image(sim::firmware_exports(), &image, &error)) << error;
    EXPECT_EQ(memcmp(symTblPtr, image.unpacked.data(), image.symbol_array_offset), 0) << "names untouched";
    const SYMBOL* records = reinterpret_cast<const SYMBOL*>(vxSymTblPtr);
    const SYMBOL* built = reinterpret_cast<const SYMBOL*>(image.unpacked.data() + image.symbol_array_offset);
    for (uint32_t i = 0; i < image.count; ++i) EXPECT_EQ(records[i].name, built[i].name) << i;
    expect_every_export(kFixedArea, kFixedArea + ROM_SYMBOL_FIXED_AREA_BYTES);

    EXPECT_EQ(MyEmptySymtbl(), OK);
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(symTblPtr), kFixedArea) << "the fixed area is never released";

    // The next reconstruction keeps using the fixed area, and the heap is not asked again.
    const size_t live = heap_blocks();
    EXPECT_EQ(MyCreateSymtbl(), OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(symTblPtr), kFixedArea);
    EXPECT_EQ(heap_blocks(), live);
    expect_every_export(kFixedArea, kFixedArea + ROM_SYMBOL_FIXED_AREA_BYTES);
}

TEST_F(SymtblTest, NoRecordsGivesMinusOneButUnpacksTheImage) {
    romSymbolDescriptor[0] = 0;
    EXPECT_EQ(MyCreateSymtbl(), ERROR);
    ASSERT_NE(symTblPtr, nullptr);
    EXPECT_EQ(vxSymTblPtr, symTblPtr + array_offset());
    EXPECT_EQ(sim::symtab::count(sysSymTbl), 0u);
    // The names were unpacked all the same.
    const sim::Export& first = sim::firmware_exports().front();
    EXPECT_EQ(strcmp(symTblPtr, first.name), 0);
}

TEST_F(SymtblTest, SecondReconstructionReusesTheBufferAndReplacesTheTable) {
    EXPECT_EQ(MyCreateSymtbl(), OK);
    char* first = symTblPtr;
    SYMTAB_ID first_table = sysSymTbl;
    const size_t live = heap_blocks();
    // A fresh table, filled again from a fresh unpacking into the same buffer; the first table
    // is deleted, not left behind with its records rewritten under it.
    EXPECT_EQ(MyCreateSymtbl(), OK);
    EXPECT_EQ(symTblPtr, first);
    EXPECT_EQ(heap_blocks(), live + 0) << "no second image buffer";
    EXPECT_NE(sysSymTbl, first_table);
    EXPECT_FALSE(sim::symtab::is_live(first_table)) << "the first table leaks";
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(symTblPtr);
    expect_every_export(buffer, buffer + ROM_SYMBOL_FIXED_AREA_BYTES);
}

TEST_F(SymtblTest, RefillingATableThatHoldsTheRecordsAddsNothingAndLookupsEnd) {
    ASSERT_EQ(MyCreateSymtbl(), OK);
    const size_t records = sim::symtab::count(sysSymTbl);
    // Called again (twice), the refill leaves the linked records alone: every lookup ends,
    // also of a name that is not there (a record linked twice would make its chain a loop).
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(MyCreateSymtblA(), OK);
        EXPECT_EQ(sim::symtab::count(sysSymTbl), records);
        const uintptr_t buffer = reinterpret_cast<uintptr_t>(symTblPtr);
        expect_every_export(buffer, buffer + ROM_SYMBOL_FIXED_AREA_BYTES);
        for (const char* absent : {"no_such_symbol", "zzz", "a", "entry", "_drivers"}) {
            char* value = nullptr;
            EXPECT_EQ(symFindByName(sysSymTbl, absent, &value, nullptr), ERROR) << absent;
        }
    }
    // Into a new table (the records are in no live table any more) it fills again.
    symTblDelete(sysSymTbl);
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    EXPECT_EQ(MyCreateSymtblA(), OK);
    EXPECT_EQ(sim::symtab::count(sysSymTbl), records);
}

TEST_F(SymtblTest, FillingAnExistingTable) {
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    ASSERT_NE(sysSymTbl, nullptr);
    EXPECT_EQ(MyCreateSymtblA(), OK);
    EXPECT_EQ(sim::symtab::count(sysSymTbl), sim::firmware_exports().size());
}

// ---- Images that do not keep to the layout -----------------------------------------------

// A symbol image record made here: `names` from offset 0, then the records.
struct HandImage {
    std::vector<uint8_t> record; // offset word + compressed data
    void point_descriptor_at(uint32_t count) {
        romSymbolDescriptor[0] = count;
        romSymbolDescriptor[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.data()));
        romSymbolDescriptor[2] = static_cast<uint32_t>(record.size() - 4);
    }
};

HandImage hand_image(const std::vector<std::pair<uint32_t, uint32_t>>& name_and_value, uint32_t offset,
                     const std::string& names, uint32_t last_word = 0x0500) {
    std::vector<uint8_t> unpacked(offset + 16 * name_and_value.size(), 0);
    memcpy(unpacked.data(), names.data(), names.size());
    for (size_t i = 0; i < name_and_value.size(); ++i) {
        uint32_t words[4] = {0, name_and_value[i].first, name_and_value[i].second, last_word};
        memcpy(&unpacked[offset + 16 * i], words, 16);
    }
    HandImage h;
    h.record.resize(4);
    memcpy(h.record.data(), &offset, 4);
    const std::vector<uint8_t> packed = sim::rom::pack(unpacked.data(), unpacked.size());
    h.record.insert(h.record.end(), packed.begin(), packed.end());
    return h;
}

TEST_F(SymtblTest, RecordsAndNamesOutsideTheImageEndTheFilling) {
    const std::string names = std::string("alpha\0beta\0\0\0\0\0\0", 16);
    const uint32_t base = static_cast<uint32_t>(kFixedArea);
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> records;
        uint32_t count; // records claimed by the descriptor
        size_t added;   // records that reach the table
    } cases[] = {
        {"count beyond the unpacked records", {{base + 0, 0x100}, {base + 6, 0x200}}, 5, 2},
        {"name address below the image", {{base + 0, 0x100}, {base - 64, 0x200}}, 2, 1},
        {"name address beyond the image", {{base + 6, 0x100}, {base + 0x100000, 0x200}}, 2, 1},
        // The name starts in the last 3 bytes of the image, which are not 0.
        {"name not terminated inside the image", {{base + 16 + 13, 0x100}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records sit at the very end of the unpacked data: nothing valid lies beyond them.
        HandImage h = hand_image(c.records, 16, names, 0x05050505);
        h.point_descriptor_at(c.count);
        sysSymTbl = symTblCreate(8, 1, memSysPartId);
        ASSERT_NE(sysSymTbl, nullptr);
        EXPECT_EQ(MyCreateSymtblA(), ERROR);
        EXPECT_EQ(sim::symtab::count(sysSymTbl), c.added);
        symTblDelete(sysSymTbl);
        sysSymTbl = nullptr;
    }
}

TEST_F(SymtblTest, RecordArrayOutsideTheBufferAddsNothing) {
    for (uint32_t offset : {ROM_SYMBOL_FIXED_AREA_BYTES, 0xFFFFFFF0u, 6u /* not aligned */}) {
        SCOPED_TRACE(offset);
        HandImage h = hand_image({{static_cast<uint32_t>(kFixedArea), 1}}, 16, std::string("alpha\0", 6));
        memcpy(h.record.data(), &offset, 4);
        h.point_descriptor_at(3);
        sysSymTbl = symTblCreate(8, 1, memSysPartId);
        EXPECT_EQ(MyCreateSymtblA(), ERROR);
        EXPECT_EQ(sim::symtab::count(sysSymTbl), 0u);
        symTblDelete(sysSymTbl);
        sysSymTbl = nullptr;
    }
}

TEST_F(SymtblTest, ImageLargerThanTheBufferIsCutAtItsEnd) {
    // 500000 bytes unpacked do not fit the 409600-byte buffer: decoding stops at its end (the
    // sanitizer build would see a write beyond the heap block), and the records that lie
    // beyond it are not used.
    // Names of random letters, so that the compressed image is large enough for its output
    // limit of 100 times its length not to stop the decoding first.
    std::string names(480000, 'n');
    uint32_t seed = 12345;
    for (size_t i = 0; i < names.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        names[i] = i % 12 == 11 ? '\0' : static_cast<char>('a' + (seed >> 24) % 26);
    }
    std::vector<std::pair<uint32_t, uint32_t>> records;
    for (uint32_t i = 0; i < 1250; ++i) records.push_back({static_cast<uint32_t>(kFixedArea) + 12 * i, i});
    HandImage h = hand_image(records, 480000, names);
    h.point_descriptor_at(1250);
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    EXPECT_EQ(MyCreateSymtblA(), ERROR);
    ASSERT_NE(symTblPtr, nullptr);
    ASSERT_NE(reinterpret_cast<uintptr_t>(symTblPtr), kFixedArea);
    EXPECT_EQ(sim::symtab::count(sysSymTbl), 0u) << "every record lies beyond the buffer";
}

TEST_F(SymtblTest, DamagedImageIsNotTrustedBeyondWhatWasUnpacked) {
    // A compressed image cut short: only the records that were unpacked whole can be used.
    std::vector<std::pair<uint32_t, uint32_t>> many;
    std::string names;
    for (int i = 0; i < 2000; ++i) {
        many.push_back({static_cast<uint32_t>(kFixedArea + names.size()), static_cast<uint32_t>(i)});
        names += "sym" + std::to_string(i * 7919) + '\0';
    }
    const uint32_t offset = (static_cast<uint32_t>(names.size()) + 15u) & ~15u;
    HandImage h = hand_image(many, offset, names);
    h.record.resize(4 + 1 + (h.record.size() - 4) / 2); // keep the method byte and half the stream
    h.record.push_back(0);
    h.record.push_back(0);
    inflateCksum = 0;
    h.point_descriptor_at(2000);
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    EXPECT_EQ(MyCreateSymtblA(), ERROR);
    EXPECT_LT(sim::symtab::count(sysSymTbl), 2000u);
    inflateCksum = 1;
}

} // namespace
