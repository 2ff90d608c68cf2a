// The export listing and the link-and-run of module files for camsim. See run_module.h.
#include "sim/modload/run_module.h"

#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"

namespace sim {

void print_exports(std::FILE* out, bool symtblServices) {
    for (const Export& e : firmware_exports(symtblServices))
        std::fprintf(out, "%s 0x%08x %s\n", e.name, e.address,
                     e.kind == ExportKind::Function ? "text" : "data");
}

bool run_module_files(const std::vector<std::string>& files, int* result, std::string* error) {
    using Entry = int (*)(void);
    Entry entry = nullptr;
    for (const std::string& f : files) {
        LinkedModule* m = link_module_file(f, error);
        if (!m) return false;
        if (void* e = m->symbol("entry")) entry = reinterpret_cast<Entry>(e);
    }
    if (!entry) {
        if (error) *error = "no module defines entry";
        return false;
    }
    *result = entry();
    return true;
}

} // namespace sim
