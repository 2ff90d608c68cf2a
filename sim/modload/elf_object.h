// Generic reading of 32-bit ELF relocatable objects: header, sections, symbols, relocations
// and section groups, from a byte buffer that is treated as outside input. Every offset, size,
// index and name is checked against the buffer before it is used; a malformed object gives an
// error text and nothing else. Used by the module linker (linker.cpp).
#ifndef SIM_MODLOAD_ELF_OBJECT_H
#define SIM_MODLOAD_ELF_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::modload {

struct ElfSection {
    std::string name;
    uint32_t type = 0, flags = 0, offset = 0, size = 0, link = 0, info = 0, align = 1, entsize = 0;
    const uint8_t* bytes = nullptr; // contents inside the buffer (null for NOBITS and empty sections)
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t bind = 0, type = 0, visibility = 0;
    uint16_t shndx = 0;
};

struct ElfReloc {
    uint32_t offset = 0; // within the target section; at least 2 bytes at it lie inside the section
    uint32_t symbol = 0; // index into ElfObject::symbols
    uint32_t type = 0;
    int32_t addend = 0;  // explicit addend (RELA); for REL the addend is read from the place
    bool explicit_addend = false;
};

struct ElfRelocSection {
    uint32_t target = 0; // index of the section the relocations apply to
    std::vector<ElfReloc> relocs;
};

struct ElfObject {
    uint16_t machine = 0;
    bool big_endian = false; // the object's byte order (EI_DATA); its fields are read in it
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols; // the object's one symbol table; index 0 is the null symbol
    std::vector<ElfRelocSection> reloc_sections;
};

// Largest object and largest single section the reader accepts.
constexpr size_t kMaxObjectBytes = 64u << 20;
constexpr uint32_t kMaxAlignment = 1u << 16;

// Parses an ET_REL object in the 32-bit class, of either byte order. Returns false with a one-line reason
// in *error when the object is malformed, truncated or not a 32-bit relocatable object.
bool read_elf_object(const uint8_t* data, size_t size, ElfObject* out, std::string* error);

} // namespace sim::modload

#endif
