// The PowerPC relocation rules, one field at a time against values worked out by hand from the
// instruction formats (b/bl: LI in bits 6-29, AA bit 30, LK bit 31; bc: BD in bits 16-29, the
// prediction bit y at bit 10) and at the edges of each branch's reach. The rules write
// big-endian fields whatever the program's own byte order, so this runs in both builds.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/modload/linker.h"

namespace {

#ifndef R_PPC_REL16_HA
// Used only when elf.h does not define the type. The number is what object files store, so it
// cannot be chosen freely.
#define R_PPC_REL16_HA 252
#endif

// One relocation of one field. The test passes P as the address of the field, S as the symbol's
// value and A as the addend. For a refused row after is never compared, and for an accepted one
// reason is not.
struct Case {
    const char* what;
    uint32_t type;
    uint32_t before; // the field's word before (big-endian, half-word fields in the high half)
    uint32_t P, S;
    int32_t A;
    bool weak_undefined;
    bool ok;
    uint32_t after;     // the word after, when ok
    const char* reason; // part of the refusal, when not
};

// Both instructions have a zero displacement, so the bits that differ afterwards come from the
// relocation. kP lies far enough from zero that the backward cases do not wrap, and beyond the 32
// MB reach of a branch to address 0.
constexpr uint32_t kBl = 0x48000001, kBeq = 0x41820000, kP = 0x0ff00000;

// Limits come in pairs, the last value that fits and the first that does not. For ADDR16_HA,
// 0x8765 is negative as a signed half, so the high half of 0x12348765 goes up from 0x1234 to
// 0x1235. For REL24 with an addend, -0x100 + 0x10 is -0xf0; its low 26 bits are 0x3ffff10, and
// with the opcode and link bit of kBl that makes 0x4bffff11. The absent weak routine is out of
// relative reach, so the absolute bit is set: 0x48000003.
const Case kCases[] = {
    {"ADDR32", R_PPC_ADDR32, 0, kP, 0x12345670, 8, false, true, 0x12345678, ""},
    {"REL32 backwards", R_PPC_REL32, 0, 0x2000, 0x1000, 4, false, true, 0xfffff004, ""},
    {"ADDR16_LO", R_PPC_ADDR16_LO, 0xaaaabbbb, kP, 0x12348765, 0, false, true, 0x8765bbbb, ""},
    {"ADDR16_HI", R_PPC_ADDR16_HI, 0, kP, 0x12348765, 0, false, true, 0x12340000, ""},
    {"ADDR16_HA carries the low half's sign", R_PPC_ADDR16_HA, 0, kP, 0x12348765, 0, false, true, 0x12350000, ""},
    {"ADDR16_HA below the carry", R_PPC_ADDR16_HA, 0, kP, 0x12347fff, 0, false, true, 0x12340000, ""},
    {"ADDR16 largest", R_PPC_ADDR16, 0, kP, 0xffff, 0, false, true, 0xffff0000, ""},
    {"ADDR16 most negative", R_PPC_ADDR16, 0, kP, 0xffff8000, 0, false, true, 0x80000000, ""},
    {"ADDR16 too large", R_PPC_ADDR16, 0, kP, 0x10000, 0, false, false, 0, "value 0x10000 does not fit 16 bits"},
    {"ADDR16 too negative", R_PPC_ADDR16, 0, kP, 0xffff7fff, 0, false, false, 0, "value -0x8001 does not fit 16 bits"},
    {"REL16_HA", R_PPC_REL16_HA, 0, 0x1000, 0x9000, 0, false, true, 0x00010000, ""},
    {"REL24 farthest forward", R_PPC_REL24, kBl, kP, kP + 0x1fffffc, 0, false, true, 0x49fffffd, ""},
    {"REL24 one word too far forward", R_PPC_REL24, kBl, kP, kP + 0x2000000, 0, false, false, 0,
     "displacement 0x2000000 beyond the branch's reach (+-32 MB)"},
    {"REL24 farthest back", R_PPC_REL24, kBl, kP, kP - 0x2000000, 0, false, true, 0x4a000001, ""},
    {"REL24 one word too far back", R_PPC_REL24, kBl, kP, kP - 0x2000004, 0, false, false, 0,
     "displacement -0x2000004 beyond the branch's reach (+-32 MB)"},
    {"REL24 with an addend", R_PPC_REL24, kBl, kP, kP - 0x100, 0x10, false, true, 0x4bffff11, ""},
    {"REL24 to a half-word", R_PPC_REL24, kBl, kP, kP + 6, 0, false, false, 0, "branch target 0x6 is not a multiple of 4"},
    {"REL24 to an absent weak routine: bla 0", R_PPC_REL24, kBl, kP, 0, 0, true, true, 0x48000003, ""},
    {"PLTREL24 binds directly", R_PPC_PLTREL24, kBl, kP, kP + 0x40, 0, false, true, 0x48000041, ""},
    {"ADDR24 absolute", R_PPC_ADDR24, 0x48000003, kP, 0x100, 0, false, true, 0x48000103, ""},
    {"ADDR24 beyond 32 MB", R_PPC_ADDR24, 0x48000003, kP, 0x2000000, 0, false, false, 0,
     "address 0x2000000 beyond the branch's reach (+-32 MB)"},
    {"REL14 farthest forward", R_PPC_REL14, kBeq, kP, kP + 0x7ffc, 0, false, true, 0x41827ffc, ""},
    {"REL14 too far forward", R_PPC_REL14, kBeq, kP, kP + 0x8000, 0, false, false, 0,
     "displacement 0x8000 beyond the branch's reach (+-32 KB)"},
    {"REL14 farthest back", R_PPC_REL14, kBeq, kP, kP - 0x8000, 0, false, true, 0x41828000, ""},
    {"REL14 too far back", R_PPC_REL14, kBeq, kP, kP - 0x8004, 0, false, false, 0, "(+-32 KB)"},
    // y reverses the static guess (backward taken, forward not taken).
    {"REL14_BRTAKEN forward sets y", R_PPC_REL14_BRTAKEN, kBeq, kP, kP + 0x40, 0, false, true, 0x41a20040, ""},
    {"REL14_BRTAKEN backward clears y", R_PPC_REL14_BRTAKEN, kBeq | 0x00200000, kP, kP - 0x40, 0, false, true, 0x4182ffc0, ""},
    {"REL14_BRNTAKEN backward sets y", R_PPC_REL14_BRNTAKEN, kBeq, kP, kP - 0x40, 0, false, true, 0x41a2ffc0, ""},
    {"REL14_BRNTAKEN forward clears y", R_PPC_REL14_BRNTAKEN, kBeq | 0x00200000, kP, kP + 0x40, 0, false, true, 0x41820040, ""},
    {"GOT16: position-independent code", R_PPC_GOT16, 0, kP, 0, 0, false, false, 0, "-fno-pic"},
    {"small data", R_PPC_EMB_SDA21, 0, kP, 0, 0, false, false, 0, "-msdata=none"},
};

TEST(PowerPcRelocations, EachFieldAndEachLimit) {
    const sim::modload::RelocArch* arch = sim::modload::reloc_arch(EM_PPC);
    ASSERT_NE(arch, nullptr);
    EXPECT_TRUE(arch->big_endian);
    for (const Case& c : kCases) {
        // Spelled out byte by byte, so the host's byte order plays no part: kBl becomes 48 00 00
        // 01. A half-word relocation gets the first two bytes, which is why its value stands in
        // the high half; the other two reveal a write that is too wide.
        uint8_t field[4] = {uint8_t(c.before >> 24), uint8_t(c.before >> 16), uint8_t(c.before >> 8), uint8_t(c.before)};
        sim::modload::RelocSite site;
        site.type = c.type;
        site.place = field;
        site.place_address = c.P;
        site.symbol_value = c.S;
        site.addend = c.A;
        // The addend comes from the site, not from the old contents of the field. The ADDR16_LO
        // row depends on this: its 0xaaaa is replaced by 0x8765, not added to it.
        site.explicit_addend = true;
        site.weak_undefined = c.weak_undefined;
        std::string error;
        // apply() runs only for a type the architecture knows. For any other type error is still
        // empty here, so the next line fills it with the type's name, and the expected reason is
        // looked for in that text.
        const bool ok = arch->known(c.type) && arch->apply(site, &error);
        if (!arch->known(c.type)) error = arch->type_name(c.type);
        // A wrong verdict ends the loop at that row, while a wrong value or text below lets the
        // remaining rows run.
        ASSERT_EQ(ok, c.ok) << c.what << ": " << error;
        if (ok) {
            // Reassembled in big-endian order to mirror the split above. The bytes are widened
            // before the shift, since a promoted int could not hold a top byte of 0x80 or more
            // shifted by 24.
            const uint32_t after = uint32_t(field[0]) << 24 | uint32_t(field[1]) << 16 | uint32_t(field[2]) << 8 | field[3];
            EXPECT_EQ(after, c.after) << c.what << std::hex << ": 0x" << after;
            // The 16-bit types must report two bytes and every other accepted type four.
            EXPECT_EQ(arch->field_size(c.type), (c.type == R_PPC_ADDR16 || c.type == R_PPC_ADDR16_LO ||
                                                 c.type == R_PPC_ADDR16_HI || c.type == R_PPC_ADDR16_HA ||
                                                 c.type == R_PPC_REL16_HA) ? 2u : 4u) << c.what;
        } else {
            // Only a part of the message is compared, so the wording around it may change, but the
            // value and the limit quoted in the table may not.
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
    }
}

} // namespace
