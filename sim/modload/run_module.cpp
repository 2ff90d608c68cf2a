// The export listing for camsim. See run_module.h.
#include "sim/modload/run_module.h"

#include "sim/modload/exports.h"

namespace sim {

void print_exports(std::FILE* out, bool symtblServices) {
    for (const Export& e : firmware_exports(symtblServices))
        std::fprintf(out, "%s 0x%08x %s\n", e.name, e.address,
                     e.kind == ExportKind::Function ? "text" : "data");
}

} // namespace sim
