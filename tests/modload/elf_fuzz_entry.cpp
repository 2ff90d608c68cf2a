// Fuzz entry point of the module linker, in the libFuzzer convention: any bytes, linked with a
// resolver that knows every name. A coverage-guided fuzzer can drive it; the robustness test
// drives it with truncations and deterministic mutations.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/modload/linker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sim::modload::Resolver anything = [](const std::string&, uint32_t* a) {
        *a = 0x1000;
        return true;
    };
    sim::modload::LinkResult r = sim::modload::link_object(data, size, "fuzz.o", anything);
    // A refusal always says why; a linked image is released here.
    if (!r.ok() && r.error.empty()) __builtin_trap();
    return 0;
}
