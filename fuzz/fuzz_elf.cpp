// Fuzz target: the module loader's reading of 32-bit ELF relocatable objects and the linker
// behind it (sections placed, symbols resolved, relocations applied), on objects given as
// bytes. Every name the object leaves undefined resolves to one data block, except names that
// start with "missing", which stay unresolved, so that the refusal path runs too.
#include <string>

#include "fuzz/fuzz_target.h"
#include "sim/modload/elf_object.h"
#include "sim/modload/linker.h"

namespace {
uint32_t target_block[64];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sim::modload;
    ElfObject obj;
    std::string error;
    bool ok = read_elf_object(data, size, &obj, &error);
    fuzz::check(ok || !error.empty(), "a refused object has a reason");
    if (!ok) return 0;
    Resolver resolve = [](const std::string& name, uint32_t* address) {
        if (name.compare(0, 7, "missing") == 0) return false;
        *address = uint32_t(uintptr_t(&target_block[0]));
        return true;
    };
    LinkResult r = link_object(data, size, "fuzz.o", resolve);
    fuzz::counter_name = "objects linked";
    if (r.ok()) {
        ++fuzz::counter;
        for (const ModuleSymbol& s : r.image->symbols) fuzz::check(!s.name.empty(), "symbols have names");
    } else {
        fuzz::check(!r.message().empty(), "a refusal has a message");
    }
    return 0;
}

namespace fuzz {
const Target& target() {
    static const Target t{"fuzz_elf", 65536, {".o"}, nullptr,
                          {{0x7F, 'E', 'L', 'F', 1, 1, 1}, {1, 0}, {3, 0}, {0xFF, 0xFF, 0xFF, 0xFF},
                           text(".text"), text(".rel.text"), text(".group"), text(".bss")}};
    return t;
}
} // namespace fuzz
