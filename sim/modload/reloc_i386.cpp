// Relocation rules of 32-bit x86 (i386 ELF, REL entries: the addend is the field's contents).
//   S symbol value, A addend, P address of the field, GOT address of the module's global offset
//   table, G address of the symbol's entry in it.
//   R_386_32      S + A            R_386_PC32, R_386_PLT32   S + A - P (calls bind directly:
//                                  module and firmware share one address space)
//   R_386_GOTOFF  S + A - GOT      R_386_GOTPC               GOT + A - P
//   R_386_GOT32, R_386_GOT32X: G - GOT + A when the instruction addresses through a base register
//   (the PIC form, ModR/M mod 00 rm 101 absent), G + A for the absolute form.
#include <elf.h>

#include <cstring>
#include <string>

#include "sim/modload/linker.h"

namespace sim::modload {
namespace {

#ifndef R_386_GOT32X
#define R_386_GOT32X 43
#endif

bool needs_got_entry(uint32_t type) { return type == R_386_GOT32 || type == R_386_GOT32X; }

bool known(uint32_t type) {
    switch (type) {
    case R_386_NONE: case R_386_32: case R_386_PC32: case R_386_GOT32: case R_386_PLT32:
    case R_386_GOTOFF: case R_386_GOTPC: case R_386_GOT32X:
        return true;
    default:
        return false;
    }
}

const char* type_name(uint32_t type) {
    switch (type) {
    case R_386_NONE: return "R_386_NONE";
    case R_386_32: return "R_386_32";
    case R_386_PC32: return "R_386_PC32";
    case R_386_GOT32: return "R_386_GOT32";
    case R_386_PLT32: return "R_386_PLT32";
    case R_386_COPY: return "R_386_COPY";
    case R_386_GLOB_DAT: return "R_386_GLOB_DAT";
    case R_386_JMP_SLOT: return "R_386_JMP_SLOT";
    case R_386_RELATIVE: return "R_386_RELATIVE";
    case R_386_GOTOFF: return "R_386_GOTOFF";
    case R_386_GOTPC: return "R_386_GOTPC";
    case R_386_GOT32X: return "R_386_GOT32X";
    case R_386_16: return "R_386_16";
    case R_386_PC16: return "R_386_PC16";
    case R_386_8: return "R_386_8";
    case R_386_PC8: return "R_386_PC8";
    default:
        if (type >= R_386_TLS_TPOFF && type <= R_386_TLS_DESC) return "a thread-local relocation";
        return "an unknown relocation";
    }
}

bool apply(const RelocSite& s, std::string* error) {
    if (s.type == R_386_NONE) return true;
    uint32_t field;
    std::memcpy(&field, s.place, 4);
    const uint32_t A = s.explicit_addend ? uint32_t(s.addend) : field;
    const uint32_t S = s.symbol_value, P = s.place_address, GOT = s.got;
    uint32_t v;
    switch (s.type) {
    case R_386_32: v = S + A; break;
    case R_386_PC32:
    case R_386_PLT32: v = S + A - P; break;
    case R_386_GOTOFF: v = S + A - GOT; break;
    case R_386_GOTPC: v = GOT + A - P; break;
    case R_386_GOT32:
    case R_386_GOT32X: {
        if (!s.got_entry) {
            if (error) *error = "GOT relocation without a GOT entry";
            return false;
        }
        bool absolute = false;
        if (s.offset_in_section >= 1) {
            const uint8_t modrm = s.section_start[s.offset_in_section - 1];
            absolute = (modrm & 0xC7) == 0x05; // mod 00, rm 101: disp32 with no base register
        }
        v = (absolute ? s.got_entry : s.got_entry - GOT) + A;
        break;
    }
    default:
        if (error) *error = std::string("unsupported relocation ") + type_name(s.type);
        return false;
    }
    std::memcpy(s.place, &v, 4);
    return true;
}

uint32_t field_size(uint32_t) { return 4; }

const RelocArch kI386 = {EM_386, "i386", false, needs_got_entry, known, apply, type_name, field_size};

} // namespace

const RelocArch* reloc_arch_i386() { return &kI386; }

} // namespace sim::modload
