// The ELF reader and linker on damaged input: every truncation of real objects, deterministic
// random byte mutations, and hand-made faults in the header and tables. The linker must refuse
// with a reason or link, and never read or write outside the object (the sanitizer build checks).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sim/modload/elf_object.h"
#include "sim/modload/linker.h"
#include "tests/support/programs.h"

// Hands damaged copies of compiled fixture objects to the ELF linker and checks that each one
// either links or is refused with a reason. Each test loads an intact object, damages a copy of it
// (a shorter prefix, seeded random byte writes or one deliberate patch from a table) and passes it
// on with a resolver that accepts all names, so that unknown symbols can't hide a structural
// fault. The entry point declared here has its body in elf_fuzz_entry.cpp and traps on a refusal
// without text, so that failure ends the whole program instead of showing up as a failed
// expectation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> slurp(const std::string& name) {
    return testkit::file_bytes(std::string(FIXTURE_DIR) + "/" + name + ".o");
}

// Resolves every name to a harmless address, so that mutated objects get as far as relocation.
const sim::modload::Resolver kAnything = [](const std::string&, uint32_t* a) {
    *a = 0x1000;
    return true;
};

sim::modload::LinkResult link(const std::vector<uint8_t>& bytes) {
    // A private copy of exactly the object's size, so that the sanitizer sees any overrun.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return sim::modload::link_object(copy.get(), bytes.size(), "fuzz.o", kAnything);
}

TEST(ElfRobustness, EveryTruncationIsRefused) {
    for (const char* name : {"module_b", "module_pic"}) {
        const std::vector<uint8_t> obj = slurp(name);
        ASSERT_FALSE(obj.empty()) << name;
        // The intact object has to link first; otherwise the refusals below would prove nothing
        // about the cuts.
        ASSERT_TRUE(link(obj).ok()) << name << ": " << link(obj).message();
        for (size_t n = 0; n < obj.size(); ++n) {
            std::vector<uint8_t> cut(obj.begin(), obj.begin() + long(n));
            sim::modload::LinkResult r = link(cut);
            // The section header table sits at the end of the file: any cut loses part of it.
            EXPECT_FALSE(r.ok()) << name << " cut to " << n << " bytes";
            EXPECT_FALSE(r.error.empty());
        }
    }
}

// The seed is fixed and the raw generator values are reduced with %, not passed through a standard
// distribution whose results differ between libraries, so a failing mutation comes back on the
// next run.
TEST(ElfRobustness, RandomMutationsNeverEscapeTheBuffer) {
    std::mt19937 rng(20261218);
    for (const char* name : {"module_a", "module_pic", "zlib_inflate"}) {
        const std::vector<uint8_t> obj = slurp(name);
        // The zlib object is optional in the build. Skipping an empty object also keeps the % and
        // the m.size() - 1 below valid.
        if (obj.empty()) continue;
        int refused = 0;
        const int rounds = 1500;
        for (int round = 0; round < rounds; ++round) {
            std::vector<uint8_t> m = obj;
            const int flips = 1 + int(rng() % 8);
            for (int k = 0; k < flips; ++k) {
                // Bias towards the headers and tables, where a mutation changes the structure.
                const size_t region = (rng() & 1) ? m.size() : std::min<size_t>(m.size(), 64);
                // About half the writes land in the last 2048 bytes, a quarter in the first 64 and
                // a quarter anywhere. For a 5000-byte object the tail branch gives offsets 2952 to
                // 4999; an object shorter than 2048 bytes is covered whole.
                const size_t at = (rng() & 1) ? rng() % region : m.size() - 1 - rng() % std::min<size_t>(m.size(), 2048);
                m[at] = uint8_t(rng());
            }
            // Through the fuzz entry point, on an exact-size copy, and counted here.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[m.size()]);
            std::memcpy(copy.get(), m.data(), m.size());
            LLVMFuzzerTestOneInput(copy.get(), m.size());
            if (!link(m).ok()) ++refused;
        }
        // Only some refusals are demanded, because a write into code or data bytes can leave an
        // object that still links.
        EXPECT_GT(refused, 0) << name;
    }
}

// Hand-made faults, each a patch of a valid object.
struct Fault {
    const char* what;
    // Edits the object in place. A plain function pointer is enough because the lambdas in the
    // table capture nothing.
    void (*patch)(std::vector<uint8_t>&);
    const char* reason; // a part of the refusal text
};

// Copies the header out, since a byte buffer promises no alignment for the struct. There is no
// size check, here or in the helpers below: they are meant for an intact object.
Elf32_Ehdr header(const std::vector<uint8_t>& o) {
    Elf32_Ehdr h;
    std::memcpy(&h, o.data(), sizeof h);
    return h;
}
void put_header(std::vector<uint8_t>& o, const Elf32_Ehdr& h) { std::memcpy(o.data(), &h, sizeof h); }
// Entry i lies at e_shoff + i * 40, so section 3 starts 120 bytes into the table. The offset is
// read from the header each time, so a patch that changes e_shoff must do its section edits first.
Elf32_Shdr section(const std::vector<uint8_t>& o, unsigned i) {
    Elf32_Shdr s;
    std::memcpy(&s, o.data() + header(o).e_shoff + i * sizeof s, sizeof s);
    return s;
}
void put_section(std::vector<uint8_t>& o, unsigned i, const Elf32_Shdr& s) {
    std::memcpy(o.data() + header(o).e_shoff + i * sizeof s, &s, sizeof s);
}
// Starts at 1 because entry 0 of a section table is the reserved null section, which leaves 0 free
// to mean "not found". The patches use the result unchecked, so the fixture must contain the types
// they ask for.
unsigned find_type(const std::vector<uint8_t>& o, uint32_t type) {
    for (unsigned i = 1; i < header(o).e_shnum; ++i)
        if (section(o, i).sh_type == type) return i;
    return 0;
}

const Fault kFaults[] = {
    {"64-bit class", [](std::vector<uint8_t>& o) { o[EI_CLASS] = ELFCLASS64; }, "32-bit"},
    // A little-endian object marked big-endian is read in that order: its fields make no sense.
    {"byte order flipped", [](std::vector<uint8_t>& o) { o[EI_DATA] = ELFDATA2MSB; }, "unknown ELF version"},
    {"no byte order", [](std::vector<uint8_t>& o) { o[EI_DATA] = ELFDATANONE; }, "byte order"},
    {"executable", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_type = ET_EXEC; put_header(o, h); }, "ET_REL"},
    {"other machine", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_machine = EM_ARM; put_header(o, h); }, "unsupported machine 40"},
    {"PowerPC in little-endian order", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_machine = EM_PPC; put_header(o, h); }, "PowerPC object in the wrong byte order"},
    {"section table past the end", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_shoff = uint32_t(o.size()) - 8; put_header(o, h); }, "outside"},
    {"section table offset wraps", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_shoff = 0xFFFFFFF0u; put_header(o, h); }, "outside"},
    {"section count huge", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_shnum = 0xFEFF; put_header(o, h); }, "outside"},
    {"bad name table index", [](std::vector<uint8_t>& o) { auto h = header(o); h.e_shstrndx = h.e_shnum; put_header(o, h); }, "name table"},
    {"section contents past the end", [](std::vector<uint8_t>& o) { auto s = section(o, 1); s.sh_type = SHT_PROGBITS; s.sh_offset = 0xFFFFFF00u; s.sh_size = 0x200; put_section(o, 1, s); }, "outside the file"},
    {"alignment not a power of two", [](std::vector<uint8_t>& o) { unsigned i = find_type(o, SHT_PROGBITS); auto s = section(o, i); s.sh_addralign = 12; put_section(o, i, s); }, "alignment"},
    {"symbol table entry size", [](std::vector<uint8_t>& o) { unsigned i = find_type(o, SHT_SYMTAB); auto s = section(o, i); s.sh_entsize = 12; put_section(o, i, s); }, "symbol table"},
    {"symbol table links nowhere", [](std::vector<uint8_t>& o) { unsigned i = find_type(o, SHT_SYMTAB); auto s = section(o, i); s.sh_link = 0xFFFF; put_section(o, i, s); }, "missing section"},
    {"string table without its end", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_SYMTAB); unsigned t = section(o, i).sh_link; auto s = section(o, t);
         std::memset(o.data() + s.sh_offset, 'x', s.sh_size); }, "bad name"},
    {"relocation past its section", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_REL); auto s = section(o, i); auto target = section(o, s.sh_info);
         Elf32_Rel r; std::memcpy(&r, o.data() + s.sh_offset, sizeof r); r.r_offset = target.sh_size - 1;
         std::memcpy(o.data() + s.sh_offset, &r, sizeof r); }, "outside its section"},
    // Two bytes hold a PowerPC half-word field, not an i386 word: the linker knows the width.
    {"relocation field past its section", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_REL); auto s = section(o, i); auto target = section(o, s.sh_info);
         Elf32_Rel r; std::memcpy(&r, o.data() + s.sh_offset, sizeof r); r.r_offset = target.sh_size - 2;
         std::memcpy(o.data() + s.sh_offset, &r, sizeof r); }, "the field lies outside the section"},
    {"relocation names a missing symbol", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_REL); auto s = section(o, i);
         Elf32_Rel r; std::memcpy(&r, o.data() + s.sh_offset, sizeof r); r.r_info = ELF32_R_INFO(0xFFFFFF, ELF32_R_TYPE(r.r_info));
         std::memcpy(o.data() + s.sh_offset, &r, sizeof r); }, "missing symbol"},
    {"thread-local relocation", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_REL); auto s = section(o, i);
         Elf32_Rel r; std::memcpy(&r, o.data() + s.sh_offset, sizeof r); r.r_info = ELF32_R_INFO(ELF32_R_SYM(r.r_info), R_386_TLS_LE);
         std::memcpy(o.data() + s.sh_offset, &r, sizeof r); }, "unsupported relocation"},
    {"symbol past its section", [](std::vector<uint8_t>& o) {
         unsigned i = find_type(o, SHT_SYMTAB); auto s = section(o, i);
         for (uint32_t off = sizeof(Elf32_Sym); off < s.sh_size; off += sizeof(Elf32_Sym)) {
             Elf32_Sym sym; std::memcpy(&sym, o.data() + s.sh_offset + off, sizeof sym);
             if (sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE) {
                 sym.st_value = 0x7FFFFFFF; std::memcpy(o.data() + s.sh_offset + off, &sym, sizeof sym); return; } } }, "outside its section"},
};

TEST(ElfRobustness, HandMadeFaultsAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = slurp("module_b");
    ASSERT_FALSE(good.empty());
    for (const Fault& f : kFaults) {
        std::vector<uint8_t> o = good;
        f.patch(o);
        sim::modload::LinkResult r = link(o);
        EXPECT_FALSE(r.ok()) << f.what;
        // The text must match too, so that a patch refused by some unrelated check doesn't count
        // as a pass.
        EXPECT_NE(r.error.find(f.reason), std::string::npos) << f.what << ": " << r.error;
    }
}

} // namespace
