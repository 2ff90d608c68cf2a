// Relocation rules of 32-bit PowerPC (ELF32, big-endian, RELA entries: the addend is explicit),
// the kinds a camera's loader applies to code built without position independence.
//   S symbol value, A addend, P address of the field; V = S + A.
//   R_PPC_ADDR32, R_PPC_UADDR32  word V                R_PPC_REL32        word V - P
//   R_PPC_ADDR16_LO  half V & 0xffff                   R_PPC_ADDR16_HI    half V >> 16
//   R_PPC_ADDR16_HA  half (V + 0x8000) >> 16 (the high half that an addi of the low half,
//                    sign-extended, completes)         R_PPC_ADDR16, R_PPC_UADDR16  half V, which must fit
//   R_PPC_REL24 (bl, b), R_PPC_LOCAL24PC, R_PPC_PLTREL24 (bound directly: module and firmware
//                    share one address space)  bits 6-29 of the instruction: (V - P) >> 2, reach
//                    -0x2000000 .. 0x1fffffc (+-32 MB)
//   R_PPC_ADDR24     the same field, absolute (ba, bla): V within +-32 MB of address 0
//   R_PPC_REL14 (bc), R_PPC_ADDR14 and their _BRTAKEN/_BRNTAKEN forms: bits 16-29, reach +-32 KB;
//                    the taken forms set the prediction bit y (bit 10) for a taken branch in the
//                    MPC8xx's convention (y reverses the static guess: backward taken, forward not)
//   R_PPC_REL16, _LO, _HI, _HA  as ADDR16*, of V - P
// A value that does not fit its field, or a branch target that is not a multiple of 4, is
// refused: a wrong instruction would only show when it runs. A call of an undefined weak
// routine (S = 0, not resolved) becomes an absolute branch to address 0 (bla 0), which faults
// as a call through a null pointer does, wherever the module lies.
#include <elf.h>

#include <cstdio>
#include <string>

#include "sim/modload/linker.h"

namespace sim::modload {
namespace {

#ifndef R_PPC_REL16
#define R_PPC_REL16 249
#define R_PPC_REL16_LO 250
#define R_PPC_REL16_HI 251
#define R_PPC_REL16_HA 252
#endif

// The architecture's byte order, whatever the order of the program that links.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

constexpr uint32_t kField24 = 0x03fffffc;   // LI of b/bl/ba/bla
constexpr uint32_t kField14 = 0x0000fffc;   // BD of bc
constexpr uint32_t kAbsoluteBit = 0x2;      // AA: the field is an address, not a displacement
constexpr uint32_t kPredictBit = 0x00200000; // y, bit 10 of a bc instruction

bool known(uint32_t type) {
    switch (type) {
    case R_PPC_NONE: case R_PPC_ADDR32: case R_PPC_ADDR24: case R_PPC_ADDR16: case R_PPC_ADDR16_LO:
    case R_PPC_ADDR16_HI: case R_PPC_ADDR16_HA: case R_PPC_ADDR14: case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN: case R_PPC_REL24: case R_PPC_REL14: case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN: case R_PPC_PLTREL24: case R_PPC_LOCAL24PC: case R_PPC_UADDR32:
    case R_PPC_UADDR16: case R_PPC_REL32: case R_PPC_REL16: case R_PPC_REL16_LO: case R_PPC_REL16_HI:
    case R_PPC_REL16_HA:
        return true;
    default:
        return false;
    }
}

uint32_t field_size(uint32_t type) {
    switch (type) {
    case R_PPC_ADDR16: case R_PPC_ADDR16_LO: case R_PPC_ADDR16_HI: case R_PPC_ADDR16_HA:
    case R_PPC_UADDR16: case R_PPC_REL16: case R_PPC_REL16_LO: case R_PPC_REL16_HI: case R_PPC_REL16_HA:
        return 2;
    default:
        return 4;
    }
}

const char* type_name(uint32_t type) {
    switch (type) {
    case R_PPC_NONE: return "R_PPC_NONE";
    case R_PPC_ADDR32: return "R_PPC_ADDR32";
    case R_PPC_ADDR24: return "R_PPC_ADDR24";
    case R_PPC_ADDR16: return "R_PPC_ADDR16";
    case R_PPC_ADDR16_LO: return "R_PPC_ADDR16_LO";
    case R_PPC_ADDR16_HI: return "R_PPC_ADDR16_HI";
    case R_PPC_ADDR16_HA: return "R_PPC_ADDR16_HA";
    case R_PPC_ADDR14: return "R_PPC_ADDR14";
    case R_PPC_ADDR14_BRTAKEN: return "R_PPC_ADDR14_BRTAKEN";
    case R_PPC_ADDR14_BRNTAKEN: return "R_PPC_ADDR14_BRNTAKEN";
    case R_PPC_REL24: return "R_PPC_REL24";
    case R_PPC_REL14: return "R_PPC_REL14";
    case R_PPC_REL14_BRTAKEN: return "R_PPC_REL14_BRTAKEN";
    case R_PPC_REL14_BRNTAKEN: return "R_PPC_REL14_BRNTAKEN";
    case R_PPC_GOT16: case R_PPC_GOT16_LO: case R_PPC_GOT16_HI: case R_PPC_GOT16_HA:
        return "a global offset table relocation (position-independent code: build with -fno-pic)";
    case R_PPC_PLTREL24: return "R_PPC_PLTREL24";
    case R_PPC_COPY: return "R_PPC_COPY";
    case R_PPC_GLOB_DAT: return "R_PPC_GLOB_DAT";
    case R_PPC_JMP_SLOT: return "R_PPC_JMP_SLOT";
    case R_PPC_RELATIVE: return "R_PPC_RELATIVE";
    case R_PPC_LOCAL24PC: return "R_PPC_LOCAL24PC";
    case R_PPC_UADDR32: return "R_PPC_UADDR32";
    case R_PPC_UADDR16: return "R_PPC_UADDR16";
    case R_PPC_REL32: return "R_PPC_REL32";
    case R_PPC_SDAREL16: case R_PPC_EMB_SDA21: case R_PPC_EMB_SDA2REL: case R_PPC_EMB_SDAI16:
    case R_PPC_EMB_SDA2I16:
        return "a small-data relocation (the firmware sets up no small-data base: build with -msdata=none -G 0)";
    case R_PPC_REL16: return "R_PPC_REL16";
    case R_PPC_REL16_LO: return "R_PPC_REL16_LO";
    case R_PPC_REL16_HI: return "R_PPC_REL16_HI";
    case R_PPC_REL16_HA: return "R_PPC_REL16_HA";
    default:
        if (type >= R_PPC_TLS && type <= R_PPC_TLSLD) return "a thread-local relocation";
        return "an unknown relocation";
    }
}

std::string hex(int64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%s0x%llx", v < 0 ? "-" : "", static_cast<unsigned long long>(v < 0 ? -v : v));
    return b;
}

bool refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A branch field of `mask` (24 or 14 bits of word displacement) taking value d; reach is the
// largest magnitude of the signed field (2^25 or 2^15 bytes).
bool branch_field(uint32_t insn, int64_t d, uint32_t mask, int64_t reach, bool absolute,
                  uint32_t* out, std::string* error) {
    if (d & 3) return refuse(error, "branch target " + hex(d) + " is not a multiple of 4");
    if (d < -reach || d >= reach) {
        const char* size = reach == (int64_t(1) << 25) ? "+-32 MB" : "+-32 KB";
        return refuse(error, std::string(absolute ? "address " : "displacement ") + hex(d) +
                                 " beyond the branch's reach (" + size + ")");
    }
    *out = (insn & ~mask) | (uint32_t(d) & mask);
    return true;
}

bool half_fits(int64_t v, std::string* error) {
    // A 16-bit field read either way (signed by an addi, unsigned by an ori): -0x8000 .. 0xffff.
    if (v >= -0x8000 && v <= 0xffff) return true;
    return refuse(error, "value " + hex(v) + " does not fit 16 bits");
}

bool apply(const RelocSite& s, std::string* error) {
    if (s.type == R_PPC_NONE) return true;
    const uint32_t V = s.symbol_value + uint32_t(s.addend); // explicit addends: RELA only
    const uint32_t P = s.place_address;
    const int64_t rel = int64_t(int32_t(V - P));
    const int64_t abs = int64_t(int32_t(V));
    uint32_t w;
    switch (s.type) {
    case R_PPC_ADDR32: case R_PPC_UADDR32: put32(s.place, V); return true;
    case R_PPC_REL32: put32(s.place, V - P); return true;
    case R_PPC_ADDR16: case R_PPC_UADDR16:
        if (!half_fits(abs, error)) return false;
        put16(s.place, V);
        return true;
    case R_PPC_ADDR16_LO: put16(s.place, V); return true;
    case R_PPC_ADDR16_HI: put16(s.place, V >> 16); return true;
    case R_PPC_ADDR16_HA: put16(s.place, (V + 0x8000) >> 16); return true;
    case R_PPC_REL16:
        if (!half_fits(rel, error)) return false;
        put16(s.place, V - P);
        return true;
    case R_PPC_REL16_LO: put16(s.place, V - P); return true;
    case R_PPC_REL16_HI: put16(s.place, (V - P) >> 16); return true;
    case R_PPC_REL16_HA: put16(s.place, (V - P + 0x8000) >> 16); return true;
    case R_PPC_REL24: case R_PPC_LOCAL24PC: case R_PPC_PLTREL24: {
        const uint32_t insn = get32(s.place);
        if (s.weak_undefined && s.symbol_value == 0) {
            put32(s.place, (insn & ~kField24) | kAbsoluteBit);
            return true;
        }
        if (!branch_field(insn, rel, kField24, int64_t(1) << 25, false, &w, error)) return false;
        put32(s.place, w);
        return true;
    }
    case R_PPC_ADDR24:
        if (!branch_field(get32(s.place), abs, kField24, int64_t(1) << 25, true, &w, error)) return false;
        put32(s.place, w);
        return true;
    case R_PPC_REL14: case R_PPC_REL14_BRTAKEN: case R_PPC_REL14_BRNTAKEN:
    case R_PPC_ADDR14: case R_PPC_ADDR14_BRTAKEN: case R_PPC_ADDR14_BRNTAKEN: {
        const bool absolute = s.type == R_PPC_ADDR14 || s.type == R_PPC_ADDR14_BRTAKEN ||
                              s.type == R_PPC_ADDR14_BRNTAKEN;
        const int64_t d = absolute ? abs : rel;
        if (!branch_field(get32(s.place), d, kField14, int64_t(1) << 15, absolute, &w, error)) return false;
        const bool taken = s.type == R_PPC_REL14_BRTAKEN || s.type == R_PPC_ADDR14_BRTAKEN;
        const bool not_taken = s.type == R_PPC_REL14_BRNTAKEN || s.type == R_PPC_ADDR14_BRNTAKEN;
        if (taken || not_taken) {
            // The static guess without y: a backward branch is taken. y = 1 reverses it.
            const bool guess_taken = d < 0;
            w = (w & ~kPredictBit) | (taken != guess_taken ? kPredictBit : 0);
        }
        put32(s.place, w);
        return true;
    }
    default:
        return refuse(error, std::string("unsupported relocation ") + type_name(s.type));
    }
}

bool needs_got_entry(uint32_t) { return false; }

const RelocArch kPpc = {EM_PPC, "PowerPC", true, needs_got_entry, known, apply, type_name, field_size};

} // namespace

const RelocArch* reloc_arch_ppc() { return &kPpc; }

} // namespace sim::modload
