// Generic ELF32 reader for the module linker. The buffer is outside input (a file on the card):
// every header field is checked before it is followed, so a truncated or corrupted object is
// refused with a reason and never read out of bounds. Objects of either byte order are read
// (the order is the object's, EI_DATA, not the reading program's).
#include "sim/modload/elf_object.h"

#include <elf.h>

#include <cstring>

namespace sim::modload {
namespace {

// Copies a T out of the buffer with memcpy, so the offset needs no alignment, and leaves *out
// untouched when the bytes are not all there.
template <typename T>
bool fetch(const uint8_t* data, size_t size, uint64_t offset, T* out) {
    // The first test keeps the subtraction from wrapping. With size 100 and offset 98, two bytes
    // remain and a 4-byte T is refused.
    if (offset > size || size - offset < sizeof(T)) return false;
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

// Lets every refusal be a single return statement; a null error pointer just drops the text.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A name from a string table: the offset lies inside the table and the text ends inside it.
bool string_at(const ElfSection& table, uint32_t offset, std::string* out) {
    if (table.type != SHT_STRTAB || offset >= table.size || !table.bytes) return false;
    const char* begin = reinterpret_cast<const char*>(table.bytes) + offset;
    // The search stops at the table's end, so a name without a terminator is refused instead of
    // running on into whatever follows the table.
    const void* nul = std::memchr(begin, 0, table.size - offset);
    if (!nul) return false;
    out->assign(begin, static_cast<const char*>(nul));
    return true;
}

// Clearing the lowest set bit leaves zero only for a power of two or for zero itself: 8 & 7 is 0,
// 12 & 11 is 8.
bool is_power_of_two_or_zero(uint32_t v) { return (v & (v - 1)) == 0; }

// The fields of an object whose byte order is not the program's, turned around in place.
uint16_t swapped(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
// 0x11223344 becomes 0x44332211, its four terms being 0x11, 0x2200, 0x330000 and 0x44000000.
uint32_t swapped(uint32_t v) { return v >> 24 | (v >> 8 & 0xff00) | (v << 8 & 0xff0000) | v << 24; }
// Goes through unsigned because a right shift of a negative value would smear its sign bit over
// the other bytes.
int32_t swapped(int32_t v) { return int32_t(swapped(uint32_t(v))); }
// The field's own type picks the 16-bit or 32-bit overload. A one-byte field must not be passed:
// it would promote to int, and the swapped result cut back to a byte would be 0.
template <typename T>
void turn(bool swap, T& v) {
    if (swap) v = swapped(v);
}
// e_ident is left alone: it is an array of single bytes, which is why the class and byte order can
// be read before this runs.
void to_host(bool swap, Elf32_Ehdr& e) {
    turn(swap, e.e_type), turn(swap, e.e_machine), turn(swap, e.e_version), turn(swap, e.e_entry);
    turn(swap, e.e_phoff), turn(swap, e.e_shoff), turn(swap, e.e_flags), turn(swap, e.e_ehsize);
    turn(swap, e.e_phentsize), turn(swap, e.e_phnum), turn(swap, e.e_shentsize), turn(swap, e.e_shnum);
    turn(swap, e.e_shstrndx);
}
void to_host(bool swap, Elf32_Shdr& h) {
    turn(swap, h.sh_name), turn(swap, h.sh_type), turn(swap, h.sh_flags), turn(swap, h.sh_addr);
    turn(swap, h.sh_offset), turn(swap, h.sh_size), turn(swap, h.sh_link), turn(swap, h.sh_info);
    turn(swap, h.sh_addralign), turn(swap, h.sh_entsize);
}
// st_info and st_other are single bytes and have no order to turn.
void to_host(bool swap, Elf32_Sym& y) {
    turn(swap, y.st_name), turn(swap, y.st_value), turn(swap, y.st_size), turn(swap, y.st_shndx);
}
// r_info is turned as a whole word, so symbol and type may be split out of it only afterwards.
void to_host(bool swap, Elf32_Rela& r) { turn(swap, r.r_offset), turn(swap, r.r_info), turn(swap, r.r_addend); }

constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

} // namespace

// Works in stages, each leaning on the bounds the earlier ones proved: header, section headers,
// names, symbols, relocations, groups. The sections' bytes pointers lead into data, so the buffer
// must outlive *out.
bool read_elf_object(const uint8_t* data, size_t size, ElfObject* out, std::string* error) {
    *out = ElfObject{};
    if (!data || size < sizeof(Elf32_Ehdr)) return fail(error, "file too short for an ELF header");
    if (size > kMaxObjectBytes) return fail(error, "object larger than 64 MB");
    Elf32_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return fail(error, "not an ELF file");
    if (eh.e_ident[EI_CLASS] != ELFCLASS32) return fail(error, "not a 32-bit ELF object");
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB && eh.e_ident[EI_DATA] != ELFDATA2MSB)
        return fail(error, "ELF object of no known byte order");
    out->big_endian = eh.e_ident[EI_DATA] == ELFDATA2MSB;
    // A big-endian object on a little-endian host gives true != false and is turned; when both
    // orders agree nothing is.
    const bool swap = out->big_endian != kHostBigEndian;
    to_host(swap, eh);
    if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT)
        return fail(error, "unknown ELF version");
    if (eh.e_type != ET_REL) return fail(error, "not a relocatable object (ET_REL)");
    if (eh.e_shentsize != sizeof(Elf32_Shdr)) return fail(error, "bad section header size");
    // Section numbers from SHN_LORESERVE up have special meanings, so keeping the count below it
    // means a valid index never collides with one of them.
    if (eh.e_shnum == 0 || eh.e_shnum >= SHN_LORESERVE)
        return fail(error, "bad section count");
    if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum)
        return fail(error, "bad section name table index");
    // Summed in 64 bits: an offset of 0xfffffff0 with two 40-byte headers would wrap to 64 in 32
    // bits and pass the test.
    const uint64_t table_end = uint64_t(eh.e_shoff) + uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr);
    if (table_end > size) return fail(error, "section header table outside the file");
    out->machine = eh.e_machine;

    // Sections: contents must lie inside the file, alignment must be a power of two.
    std::vector<Elf32_Shdr> raw(eh.e_shnum);
    out->sections.resize(eh.e_shnum);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        // Cannot fail here, as the whole table was checked against the file size above.
        fetch(data, size, uint64_t(eh.e_shoff) + uint64_t(i) * sizeof(Elf32_Shdr), &raw[i]);
        to_host(swap, raw[i]);
        const Elf32_Shdr& sh = raw[i];
        ElfSection& s = out->sections[i];
        s.type = sh.sh_type;
        s.flags = sh.sh_flags;
        s.offset = sh.sh_offset;
        s.size = sh.sh_size;
        s.link = sh.sh_link;
        s.info = sh.sh_info;
        // ELF uses both 0 and 1 for no constraint; storing 1 leaves later code a single case.
        s.align = sh.sh_addralign ? sh.sh_addralign : 1;
        s.entsize = sh.sh_entsize;
        if (!is_power_of_two_or_zero(sh.sh_addralign) || s.align > kMaxAlignment)
            return fail(error, "section " + std::to_string(i) + " has a bad alignment");
        // This also bounds NOBITS sections, which occupy no file space and so escape the file-size
        // test below.
        if (s.size > kMaxObjectBytes)
            return fail(error, "section " + std::to_string(i) + " is too large");
        // For the kinds skipped here bytes stays null and the offset is not checked, so neither
        // may be followed.
        if (i != 0 && s.type != SHT_NOBITS && s.type != SHT_NULL && s.size > 0) {
            if (uint64_t(s.offset) + s.size > size)
                return fail(error, "section " + std::to_string(i) + " lies outside the file");
            s.bytes = data + s.offset;
        }
        // Only for these types is the link checked as a section index; for other types it is
        // stored as found.
        if (s.link >= eh.e_shnum && (s.type == SHT_SYMTAB || s.type == SHT_REL ||
                                     s.type == SHT_RELA || s.type == SHT_GROUP))
            return fail(error, "section " + std::to_string(i) + " links to a missing section");
    }
    const ElfSection& shstr = out->sections[eh.e_shstrndx];
    // A second pass, because the name table may itself come after the sections it names. Section 0
    // is the null entry and keeps an empty name.
    for (unsigned i = 1; i < eh.e_shnum; ++i) {
        if (!string_at(shstr, raw[i].sh_name, &out->sections[i].name))
            return fail(error, "section " + std::to_string(i) + " has a bad name");
    }

    // The symbol table: exactly one.
    int symtab = -1;
    for (unsigned i = 1; i < eh.e_shnum; ++i) {
        if (out->sections[i].type == SHT_SYMTAB) {
            if (symtab >= 0) return fail(error, "more than one symbol table");
            symtab = int(i);
        }
    }
    if (symtab < 0) return fail(error, "no symbol table");
    const ElfSection& st = out->sections[symtab];
    // Refusing an empty table guarantees that symbol 0 exists and that st.bytes is not null in the
    // loop below. With 16-byte entries, 48 bytes give 3 symbols and 40 are refused.
    if (st.entsize != sizeof(Elf32_Sym) || st.size % sizeof(Elf32_Sym) != 0 || st.size == 0)
        return fail(error, "bad symbol table size");
    const ElfSection& strtab = out->sections[st.link];
    if (strtab.type != SHT_STRTAB) return fail(error, "symbol table without a string table");
    const uint32_t nsyms = st.size / sizeof(Elf32_Sym);
    out->symbols.resize(nsyms);
    for (uint32_t i = 0; i < nsyms; ++i) {
        Elf32_Sym sym;
        std::memcpy(&sym, st.bytes + uint64_t(i) * sizeof(Elf32_Sym), sizeof sym);
        to_host(swap, sym);
        ElfSymbol& s = out->symbols[i];
        s.value = sym.st_value;
        s.size = sym.st_size;
        s.bind = ELF32_ST_BIND(sym.st_info);
        s.type = ELF32_ST_TYPE(sym.st_info);
        s.visibility = ELF32_ST_VISIBILITY(sym.st_other);
        s.shndx = sym.st_shndx;
        if (i > 0 && !string_at(strtab, sym.st_name, &s.name))
            return fail(error, "symbol " + std::to_string(i) + " has a bad name");
        if (s.shndx == SHN_XINDEX) return fail(error, "extended section indices are not supported");
        // Other reserved indices also enter this branch and are refused, since the section count
        // is below SHN_LORESERVE.
        if (s.shndx != SHN_UNDEF && s.shndx != SHN_ABS && s.shndx != SHN_COMMON) {
            if (s.shndx >= eh.e_shnum)
                return fail(error, "symbol '" + s.name + "' refers to a missing section");
            // In a relocatable object the value is an offset into the section. One equal to the
            // size is allowed, as a label may mark the end: in a section of 0x40 bytes, 0x40
            // passes and 0x41 does not.
            if (s.value > out->sections[s.shndx].size)
                return fail(error, "symbol '" + s.name + "' lies outside its section");
        }
        // A common symbol has no place yet, and its value field holds the alignment it asks for.
        if (s.shndx == SHN_COMMON && (!is_power_of_two_or_zero(s.value) || s.value > kMaxAlignment ||
                                      s.size > kMaxObjectBytes))
            return fail(error, "common symbol '" + s.name + "' has a bad size or alignment");
    }

    // Relocation sections: entries inside the table, symbols inside the symbol table, places
    // inside the target section (at least the 2 bytes of the smallest field; the linker checks
    // each type's own width).
    for (unsigned i = 1; i < eh.e_shnum; ++i) {
        const ElfSection& s = out->sections[i];
        if (s.type != SHT_REL && s.type != SHT_RELA) continue;
        const bool rela = s.type == SHT_RELA;
        const uint32_t entsize = rela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel);
        // The entries' symbol numbers are stored as indices into out->symbols, which holds this
        // one table.
        if (s.link != uint32_t(symtab)) return fail(error, "relocations against another symbol table");
        if (s.entsize != entsize || s.size % entsize != 0)
            return fail(error, "bad relocation entry size in " + s.name);
        if (s.info == 0 || s.info >= eh.e_shnum) return fail(error, "relocations for a missing section");
        const ElfSection& target = out->sections[s.info];
        ElfRelocSection rs;
        rs.target = s.info;
        const uint32_t n = s.size / entsize;
        rs.relocs.reserve(n);
        for (uint32_t k = 0; k < n; ++k) {
            ElfReloc r;
            // Zeroed first because a REL entry fills only the leading 8 of the 12 bytes.
            Elf32_Rela e{};
            std::memcpy(&e, s.bytes + uint64_t(k) * entsize, entsize);
            to_host(swap, e); // (a REL entry leaves r_addend 0, which turns into 0)
            r.offset = e.r_offset;
            r.symbol = ELF32_R_SYM(e.r_info);
            r.type = ELF32_R_TYPE(e.r_info);
            r.addend = rela ? e.r_addend : 0;
            r.explicit_addend = rela;
            if (r.symbol >= nsyms)
                return fail(error, "relocation " + std::to_string(k) + " in " + s.name +
                                       " names a missing symbol");
            // Type 0 is "no relocation" in every architecture's numbering: nothing is touched.
            if (r.type != 0 && (r.offset > target.size || target.size - r.offset < 2))
                return fail(error, "relocation " + std::to_string(k) + " in " + s.name +
                                       " lies outside its section");
            rs.relocs.push_back(r);
        }
        // A table without entries is added too, with an empty list.
        out->reloc_sections.push_back(std::move(rs));
    }

    // Section groups: a flag word and then member section indices, all valid.
    for (unsigned i = 1; i < eh.e_shnum; ++i) {
        const ElfSection& s = out->sections[i];
        if (s.type != SHT_GROUP) continue;
        // The info field is the index of the group's signature symbol, hence the symbol-count
        // bound.
        if (s.link != uint32_t(symtab) || s.info >= nsyms || s.size < 4 || s.size % 4 != 0 || !s.bytes)
            return fail(error, "bad section group " + s.name);
        // Starts past the flag word, so a 12-byte group has members at 4 and 8. Members are only
        // checked, not stored; whoever reads them again from the section's bytes finds them in the
        // object's byte order.
        for (uint32_t off = 4; off < s.size; off += 4) {
            uint32_t member;
            std::memcpy(&member, s.bytes + off, 4);
            turn(swap, member);
            if (member == 0 || member >= eh.e_shnum)
                return fail(error, "section group " + s.name + " names a missing section");
        }
    }
    return true;
}

} // namespace sim::modload
