// The module linker: places the sections of one 32-bit ELF relocatable object in executable
// memory, resolves its undefined symbols through a caller's resolver, builds a global offset
// table for position-independent code, applies the relocations and lists the symbols the object
// defines. An object that cannot be linked completely is refused as a whole: the result names
// every missing symbol, or the first fault of a malformed object, and no memory is kept.
//
// Principle of operation: generic reading (elf_reader.cpp) gives sections, symbols and
// relocations, in the object's own byte order; this file lays the allocated sections out one after another in one block (each at
// its own alignment), then the COMMON symbols, then the global offset table; relocation rules of
// the architecture sit in one routine per architecture (reloc_i386.cpp, reloc_ppc.cpp), which this file calls
// through the RelocArch table. Section groups (COMDAT, e.g. the __x86.get_pc_thunk.* helpers) are
// kept: each module has its own copy, and its own references bind to it.
#ifndef SIM_MODLOAD_LINKER_H
#define SIM_MODLOAD_LINKER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::modload {

// Looks up a name that the object leaves undefined; false when the name is unknown.
using Resolver = std::function<bool(const std::string& name, uint32_t* address)>;

enum class SymbolKind : uint8_t { Text, Data, Bss, Abs };

struct ModuleSymbol {
    std::string name;
    uint32_t address = 0;
    SymbolKind kind = SymbolKind::Text;
    bool global = false; // global or weak binding, and not hidden
};

// Executable read-write memory holding a linked module (exec_memory_bottom.cpp).
class ExecMemory {
public:
    ExecMemory() = default;
    ~ExecMemory();
    ExecMemory(const ExecMemory&) = delete;
    ExecMemory& operator=(const ExecMemory&) = delete;
    bool allocate(size_t bytes); // zero-filled; false when the host refuses
    uint8_t* data() const { return base_; }
    size_t size() const { return size_; }

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// An allocated section as placed: what a debugger needs to find the module's code and data.
struct PlacedSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
};

struct LinkedImage {
    std::string name;
    ExecMemory memory;
    std::vector<PlacedSection> sections; // in placement order
    uint32_t got = 0;                 // address of the module's global offset table
    std::vector<ModuleSymbol> symbols; // every named symbol the object defines, locals too
    // Address of the first global definition of name, 0 when absent.
    uint32_t find(const std::string& name) const;
    bool contains(uint32_t address) const {
        return address >= uint32_t(uintptr_t(memory.data())) &&
               address - uint32_t(uintptr_t(memory.data())) < memory.size();
    }
};

struct LinkResult {
    std::unique_ptr<LinkedImage> image; // null when the object was refused
    std::vector<std::string> missing;   // undefined symbols that could not be resolved
    std::string error;                  // what is wrong with a malformed or unsupported object
    bool ok() const { return image != nullptr; }
    std::string message() const;        // one line for a refusal
};

// machine: when not 0, an object for another machine is refused (the simulated camera runs
// only modules for the processor it runs on); 0 links any machine the linker has rules for.
LinkResult link_object(const uint8_t* data, size_t size, const std::string& name,
                       const Resolver& resolve, uint16_t machine = 0);

// ---- Per-architecture relocation rules -------------------------------------------------------

// One relocation as the generic linker sees it, with every address already known.
struct RelocSite {
    uint32_t type = 0;
    uint8_t* place = nullptr;         // where the field is, in the placed section
    uint32_t place_address = 0;       // P
    uint32_t offset_in_section = 0;   // lets the rule look at the instruction before the field
    const uint8_t* section_start = nullptr;
    uint32_t symbol_value = 0;        // S
    int32_t addend = 0;               // A, explicit (RELA)
    bool explicit_addend = false;     // otherwise A is the field's present contents (REL)
    uint32_t got = 0;                 // GOT: address of the module's global offset table
    uint32_t got_entry = 0;           // address of the symbol's GOT entry (when one was made)
    bool weak_undefined = false;      // S is an undefined weak symbol that nothing defines (0)
};

struct RelocArch {
    uint16_t machine;
    const char* name;
    bool big_endian; // the byte order of the architecture's objects and of its relocated fields
    // Whether a relocation of this type needs a GOT entry for its symbol; false for unknown types.
    bool (*needs_got_entry)(uint32_t type);
    // Whether the type is one this architecture's rule handles.
    bool (*known)(uint32_t type);
    // Applies one relocation; false with a reason for a value that does not fit.
    bool (*apply)(const RelocSite& site, std::string* error);
    const char* (*type_name)(uint32_t type);
    // Bytes of the field a relocation of this type changes (the place must hold them).
    uint32_t (*field_size)(uint32_t type);
};

const RelocArch* reloc_arch_i386();
const RelocArch* reloc_arch_ppc();
// The rules of an ELF machine number, null when there are none.
const RelocArch* reloc_arch(uint16_t machine);
// The machine of the processor this program runs on (EM_386, EM_PPC): the only one whose
// modules the simulated camera can run.
uint16_t native_machine();

} // namespace sim::modload

#endif
