// The module linker's generic half: layout, symbol resolution, the global offset table and the
// relocation pass (the rules of one architecture are in reloc_*.cpp). See linker.h.
#include "sim/modload/linker.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "sim/modload/elf_object.h"

namespace sim::modload {
namespace {

// Turns one relocatable object into a runnable image, walking its relocations twice. link_object
// first only plans: it gives offsets to sections, COMMON symbols and the global offset table, and
// notes which symbols need table entries. It then asks the resolver for undefined names, and only
// when none is missing does it allocate one block, copy the contents and work out an address per
// symbol index. The second walk hands each field to the architecture's apply. Arrays indexed by
// section or symbol number carry results from stage to stage, so the stages must keep their order.
constexpr uint64_t kMaxImageBytes = 256u << 20;
constexpr uint32_t kGotReserved = 3; // leading words of the table, kept zero as in a real GOT
const char kGotSymbol[] = "_GLOBAL_OFFSET_TABLE_";

// Rounds up by division, so the alignment need not be a power of two: v = 13 and a = 8 give 20 / 8
// * 8 = 16. Alignments 0 and 1 leave v as it is, which also keeps 0 out of the division.
uint64_t align_up(uint64_t v, uint32_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

// Checks the type and also the name, because .ctors and .dtors sections usually carry the ordinary
// PROGBITS type. link_object refuses such sections even when they are empty, since it places and
// relocates code but calls none of it.
bool is_constructor_section(const ElfSection& s) {
    if (s.type == SHT_INIT_ARRAY || s.type == SHT_FINI_ARRAY || s.type == SHT_PREINIT_ARRAY)
        return true;
    // rfind with position 0 can match only at the start, so this is a prefix test: ".ctors.65535"
    // counts, ".rel.ctors" does not.
    auto starts = [&](const char* p) { return s.name.rfind(p, 0) == 0; };
    return starts(".ctors") || starts(".dtors") || starts(".init_array") || starts(".fini_array");
}

// Falls back to the number because the mismatch message in link_object may name a machine that has
// no rules here.
std::string machine_name(uint16_t machine) {
    if (const RelocArch* a = reloc_arch(machine)) return a->name;
    return "machine " + std::to_string(machine);
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", unsigned(v));
    return b;
}

// What a refused relocation names: its type, its place (section + offset) and its target
// (the symbol, or the section of a section symbol, and the addend).
std::string relocation_text(const RelocArch& arch, const ElfObject& obj, const ElfSection& target,
                            const ElfReloc& r) {
    const ElfSymbol& sym = obj.symbols[r.symbol];
    std::string to = sym.name;
    // Section symbols normally have no name of their own, so the section's name stands in. A
    // relocation that uses symbol index 0 has neither and reads "address 0".
    if (sym.type == STT_SECTION && sym.shndx < obj.sections.size()) to = obj.sections[sym.shndx].name;
    if (to.empty()) to = "address 0";
    // An implicit addend sits in the field itself and is not printed. The sign is written apart
    // from the magnitude, so -4 reads " - 0x4"; negating in 64 bits keeps the most negative addend
    // from overflowing.
    if (r.explicit_addend && r.addend != 0)
        to += r.addend < 0 ? " - " + hex(uint32_t(-int64_t(r.addend))) : " + " + hex(uint32_t(r.addend));
    return std::string(arch.type_name(r.type)) + " at " + target.name + " + " + hex(r.offset) + " to " + to;
}

} // namespace

const RelocArch* reloc_arch(uint16_t machine) {
    if (machine == EM_386) return reloc_arch_i386();
    if (machine == EM_PPC) return reloc_arch_ppc();
    return nullptr;
}

// 64-bit PowerPC compilers define __powerpc__ too, so they are excluded by name; the linker deals
// in 32-bit addresses only.
uint16_t native_machine() {
#if defined(__powerpc__) && !defined(__powerpc64__)
    return EM_PPC;
#elif defined(__i386__)
    return EM_386;
#else
    return EM_NONE;
#endif
}

// Missing names take precedence over error. link_object relies on this: it builds error from
// message() while error is still empty, giving for example "app.o: undefined symbols: foo, bar".
std::string LinkResult::message() const {
    if (!missing.empty()) {
        std::string m = "undefined symbol";
        if (missing.size() > 1) m += "s";
        m += ": ";
        for (size_t i = 0; i < missing.size(); ++i) m += (i ? ", " : "") + missing[i];
        return m;
    }
    return error;
}

// Local and hidden symbols are passed over. A global whose address is 0 looks the same as an
// absent one, so callers treat 0 as not found.
uint32_t LinkedImage::find(const std::string& n) const {
    for (const ModuleSymbol& s : symbols)
        if (s.global && s.name == n) return s.address;
    return 0;
}

LinkResult link_object(const uint8_t* data, size_t size, const std::string& name,
                       const Resolver& resolve, uint16_t machine) {
    LinkResult result;
    // Moves result out to the caller, so each use has to be the operand of a return; result must
    // not be touched afterwards.
    auto refuse = [&](const std::string& why) {
        result.error = name + ": " + why;
        result.image.reset();
        return std::move(result);
    };
    ElfObject obj;
    std::string why;
    if (!read_elf_object(data, size, &obj, &why)) return refuse(why);
    const RelocArch* arch = reloc_arch(obj.machine);
    // Tested before the check for missing rules, so an object for a foreign machine gets the
    // message that names both machines. With machine 0 this test is skipped and the next one
    // decides.
    if (machine != 0 && obj.machine != machine)
        return refuse("built for " + machine_name(obj.machine) + "; this camera runs " +
                      machine_name(machine) + " modules");
    if (!arch) return refuse("unsupported machine " + std::to_string(obj.machine));
    if (obj.big_endian != arch->big_endian)
        return refuse(std::string("a ") + arch->name + " object in the wrong byte order");

    // ---- Layout: allocated sections, then COMMON symbols, then the GOT. ----
    const size_t nsec = obj.sections.size();
    // An offset of -1 marks a section that is not in the image. Later stages test for it before
    // turning an offset into an address, since 0 is a valid offset.
    std::vector<int64_t> sec_offset(nsec, -1); // offset in the block, -1 when not placed
    uint64_t cursor = 0;
    for (size_t i = 1; i < nsec; ++i) {
        const ElfSection& s = obj.sections[i];
        if (!(s.flags & SHF_ALLOC)) continue;
        if (s.flags & SHF_TLS) return refuse("thread-local section " + s.name + " is not supported");
        if (is_constructor_section(s))
            return refuse("section " + s.name + " holds static constructors or destructors");
        // These hold linking data, not program contents, so they stay out of the image even if
        // flagged as allocated.
        if (s.type == SHT_GROUP || s.type == SHT_REL || s.type == SHT_RELA || s.type == SHT_SYMTAB)
            continue;
        cursor = align_up(cursor, s.align);
        sec_offset[i] = int64_t(cursor);
        cursor += s.size;
        // Checked after each section, not once at the end, so the total stays bounded as it grows.
        // It also means that accepted offsets fit the 32-bit casts used further down.
        if (cursor > kMaxImageBytes) return refuse("module too large");
    }
    std::vector<int64_t> common_offset(obj.symbols.size(), -1);
    for (size_t k = 1; k < obj.symbols.size(); ++k) {
        const ElfSymbol& sym = obj.symbols[k];
        if (sym.shndx != SHN_COMMON) continue;
        // For a COMMON symbol the ELF value field holds the required alignment, not an address.
        // With cursor 10, value 4 and size 8, the symbol lands at 12 and the cursor moves to 20.
        cursor = align_up(cursor, sym.value ? sym.value : 1);
        common_offset[k] = int64_t(cursor);
        cursor += sym.size;
        if (cursor > kMaxImageBytes) return refuse("module too large");
    }

    // ---- Relocations: known types, placed targets, GOT entries needed. ----
    std::map<uint32_t, uint32_t> got_slot; // symbol index -> entry number
    std::set<uint32_t> referenced;          // symbol indices used by applied relocations
    for (const ElfRelocSection& rs : obj.reloc_sections) {
        if (sec_offset[rs.target] < 0) continue; // debugging data and other unloaded sections
        const ElfSection& target = obj.sections[rs.target];
        for (const ElfReloc& r : rs.relocs) {
            // Type 0 is the "none" relocation on both supported machines and changes nothing. The
            // second walk skips it as well, so the two walks treat the same entries.
            if (r.type == 0) continue;
            if (!arch->known(r.type))
                return refuse(std::string("unsupported relocation ") + arch->type_name(r.type) +
                              " (type " + std::to_string(r.type) + ") in " + target.name);
            // A NOBITS section has no bytes in the object, so there is nothing to patch and no
            // stored addend to read.
            if (target.type == SHT_NOBITS) return refuse("relocation in section without contents " + target.name);
            if (target.size - r.offset < arch->field_size(r.type))
                return refuse(relocation_text(*arch, obj, target, r) + ": the field lies outside the section");
            const ElfSymbol& sym = obj.symbols[r.symbol];
            // The special indices are excluded first because they are not positions in sec_offset.
            // A symbol in an unplaced section would have no address to relocate to.
            if (sym.shndx != SHN_UNDEF && sym.shndx != SHN_ABS && sym.shndx != SHN_COMMON &&
                sec_offset[sym.shndx] < 0)
                return refuse("relocation in " + target.name + " refers to the unloaded section " +
                              obj.sections[sym.shndx].name);
            referenced.insert(r.symbol);
            // Entries are shared: however many relocations need one for a symbol, it gets a single
            // slot, numbered 0, 1, 2 in order of first use.
            if (arch->needs_got_entry(r.type) && !got_slot.count(r.symbol)) {
                const uint32_t n = uint32_t(got_slot.size());
                got_slot[r.symbol] = n;
            }
        }
    }
    // The table size is known only now that the walk has counted the slots, which is why it goes
    // last in the block. Two slots take 4 * (3 + 2) = 20 bytes.
    cursor = align_up(cursor, 4);
    const uint64_t got_offset = cursor;
    cursor += 4ull * (kGotReserved + got_slot.size());
    if (cursor > kMaxImageBytes) return refuse("module too large");

    // ---- Undefined symbols: resolved outside, or weak and absent (0), or missing. ----
    std::vector<uint32_t> external(obj.symbols.size(), 0);
    std::vector<bool> is_got_symbol(obj.symbols.size(), false);
    std::set<std::string> missing_seen;
    for (size_t k = 1; k < obj.symbols.size(); ++k) {
        const ElfSymbol& sym = obj.symbols[k];
        if (sym.shndx != SHN_UNDEF) continue;
        if (sym.name.empty()) {
            // An unnamed undefined symbol cannot be looked up, so it is an error only if an
            // applied relocation uses it.
            if (referenced.count(uint32_t(k))) return refuse("relocation against an unnamed undefined symbol");
            continue;
        }
        if (sym.bind == STB_LOCAL) return refuse("undefined local symbol " + sym.name);
        // This name means the module's own table, so it never reaches the resolver; its address is
        // filled in once the block exists.
        if (sym.name == kGotSymbol) {
            is_got_symbol[k] = true;
            continue;
        }
        uint32_t addr = 0;
        if (resolve && resolve(sym.name, &addr)) {
            external[k] = addr;
        } else if (sym.bind == STB_WEAK) {
            // A weak reference may stay unresolved and then has address 0, which code can test
            // for.
            external[k] = 0;
        } else if (missing_seen.insert(sym.name).second) {
            // The loop carries on after a miss so that the caller sees the whole list; the set
            // keeps a name that occurs twice from being listed twice.
            result.missing.push_back(sym.name);
        }
    }
    if (!result.missing.empty()) {
        result.error = name + ": " + result.message();
        return result;
    }

    // ---- Place and relocate. ----
    auto image = std::make_unique<LinkedImage>();
    image->name = name;
    if (!image->memory.allocate(size_t(cursor ? cursor : 4)))
        return refuse("no memory for a module of " + std::to_string(cursor) + " bytes");
    uint8_t* base = image->memory.data();
    const uint32_t base_addr = uint32_t(uintptr_t(base));
    const uint32_t got_addr = base_addr + uint32_t(got_offset);
    image->got = got_addr;
    for (size_t i = 1; i < nsec; ++i) {
        const ElfSection& s = obj.sections[i];
        // NOBITS sections, COMMON symbols and the reserved table words are not written here; they
        // are zero because allocate returns zero-filled memory.
        if (sec_offset[i] >= 0 && s.type != SHT_NOBITS && s.bytes)
            std::memcpy(base + sec_offset[i], s.bytes, s.size);
    }
    // Final addresses by symbol index, needed complete before the table is filled and fields are
    // patched. Index 0, and symbols of unplaced sections, keep 0.
    std::vector<uint32_t> value(obj.symbols.size(), 0);
    for (size_t k = 1; k < obj.symbols.size(); ++k) {
        const ElfSymbol& sym = obj.symbols[k];
        if (sym.shndx == SHN_UNDEF)
            value[k] = is_got_symbol[k] ? got_addr : external[k];
        else if (sym.shndx == SHN_ABS)
            value[k] = sym.value;
        else if (sym.shndx == SHN_COMMON)
            value[k] = base_addr + uint32_t(common_offset[k]);
        else if (sec_offset[sym.shndx] >= 0)
            value[k] = base_addr + uint32_t(sec_offset[sym.shndx]) + sym.value;
    }
    for (size_t i = 1; i < nsec; ++i)
        if (sec_offset[i] >= 0)
            image->sections.push_back({obj.sections[i].name, base_addr + uint32_t(sec_offset[i]),
                                       uint32_t(obj.sections[i].size)});
    uint8_t* got = base + got_offset;
    // Slot 0 sits behind the three reserved words, at got + 12. The got_entry calculation below
    // must use the same formula.
    for (const auto& [symidx, slot] : got_slot)
        std::memcpy(got + 4 * (kGotReserved + slot), &value[symidx], 4);

    for (const ElfRelocSection& rs : obj.reloc_sections) {
        if (sec_offset[rs.target] < 0) continue;
        uint8_t* sec = base + sec_offset[rs.target];
        const uint32_t sec_addr = base_addr + uint32_t(sec_offset[rs.target]);
        for (const ElfReloc& r : rs.relocs) {
            if (r.type == 0) continue;
            RelocSite site;
            site.type = r.type;
            // place is where the bytes are written, place_address the same spot as a 32-bit number
            // for PC-relative arithmetic.
            site.place = sec + r.offset;
            site.place_address = sec_addr + r.offset;
            site.offset_in_section = r.offset;
            site.section_start = sec;
            site.symbol_value = value[r.symbol];
            site.addend = r.addend;
            site.explicit_addend = r.explicit_addend;
            site.got = got_addr;
            auto it = got_slot.find(r.symbol);
            site.got_entry = it == got_slot.end() ? 0 : got_addr + 4 * (kGotReserved + it->second);
            const ElfSymbol& sym = obj.symbols[r.symbol];
            // Tells the rule that the 0 in symbol_value means "absent", not a real target.
            site.weak_undefined = sym.shndx == SHN_UNDEF && sym.bind == STB_WEAK && external[r.symbol] == 0 &&
                                  !is_got_symbol[r.symbol];
            std::string err;
            // On failure image is still a local, so the half-relocated block is released on return
            // and the caller gets no image.
            if (!arch->apply(site, &err))
                return refuse(relocation_text(*arch, obj, obj.sections[rs.target], r) + ": " + err);
        }
    }

    // ---- The symbols the module defines. ----
    for (size_t k = 1; k < obj.symbols.size(); ++k) {
        const ElfSymbol& sym = obj.symbols[k];
        if (sym.name.empty() || sym.shndx == SHN_UNDEF) continue;
        if (sym.type == STT_SECTION || sym.type == STT_FILE) continue;
        ModuleSymbol ms;
        ms.name = sym.name;
        ms.address = value[k];
        ms.global = sym.bind != STB_LOCAL &&
                    (sym.visibility == STV_DEFAULT || sym.visibility == STV_PROTECTED);
        if (sym.shndx == SHN_ABS) {
            ms.kind = SymbolKind::Abs;
        } else if (sym.shndx == SHN_COMMON) {
            ms.kind = SymbolKind::Bss;
        } else {
            // Symbols of unplaced sections, such as debugging data, have no address and are left
            // out.
            if (sec_offset[sym.shndx] < 0) continue;
            const ElfSection& s = obj.sections[sym.shndx];
            // The executable flag is tested first, so an executable section without contents still
            // counts as Text.
            ms.kind = (s.flags & SHF_EXECINSTR) ? SymbolKind::Text
                      : s.type == SHT_NOBITS    ? SymbolKind::Bss
                                                : SymbolKind::Data;
        }
        image->symbols.push_back(std::move(ms));
    }
    result.image = std::move(image);
    return result;
}

} // namespace sim::modload
